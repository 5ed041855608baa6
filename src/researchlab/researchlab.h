#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/clock.h"
#include "framework/envelope.h"
#include "framework/generator.h"
#include "framework/log.h"
#include "framework/sendloop.h"

namespace researchlab {

/// One reading of the lab's instruments, by key; always all 21 entries.
using ResearchLabData = std::map<std::string, double>;

using VARNdata = framework::Envelope<ResearchLabData>;

inline constexpr framework::Identity kIdentity{"ResearchLab", "192.168.10.100"};

/// The class log ("researchlab.log"), opened by NewResearchLab.
extern framework::Logger logger;

/// The clock readings one reading is computed from.
struct ClockSample {
  /// The first reading minus a second monotonic reading taken right after it
  /// (zero or a few nanoseconds below zero).
  int64_t offset_nanos = 0;
  /// The first reading as whole seconds since 1970-01-01 UTC.
  int64_t unix_seconds = 0;
  /// A later reading as nanoseconds since 1970-01-01 UTC.
  int64_t unix_nanos = 0;
};

/// The values that follow from the clock rather than from draws.
struct ClockValues {
  double EnergyUsage = 0;
  double ProjectileX = 0;
  double ProjectileY = 0;
  double ProjectileXAirResist = 0;
  double ProjectileYAirResist = 0;
  double ReactantA = 0;
  double Voltage = 0;
};

using framework::HoursFromNanos;

/// Energy usage on a 24-hour cosine of `hours`.
double EnergyUsageAt(double hours);

/// The reactant's concentration `seconds` into the hour (0..3599): 1 falling
/// by a tenth per hour on an exponential.
double ReactantDecayAt(int64_t seconds);

/// Computes the seven clock-driven values from one sample.
ClockValues ClockValuesFrom(const ClockSample& sample);

/// Reads the clock for one reading.
ClockSample SampleClock();

/// Builds a reading from given clock values, drawing the fourteen random entries.
VARNdata EngineeringDataFrom(const ClockValues& clock);

/// Draws a fresh reading at the current time; the context is left empty.
VARNdata generateEngineeringData();

/// The research lab simulator.
class ResearchLab final : public framework::DataGenerator {
 public:
  ResearchLab();
  void SetDestinationIP(const std::string& address) override { loop_.SetDestinationIP(address); }
  void Start(int32_t interval) override { loop_.Start(interval); }
  void Stop() override { loop_.Stop(); }

  /// The run loop behind the three operations (devices, figures, tests).
  framework::SendLoop& loop() { return loop_; }

 private:
  framework::SendLoop loop_;
};

/// Opens the class log and makes the simulator, aimed at the default collector.
std::unique_ptr<ResearchLab> NewResearchLab();

}  // namespace researchlab
