#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/clock.h"
#include "framework/envelope.h"
#include "framework/generator.h"
#include "framework/log.h"
#include "framework/sendloop.h"

namespace smartfactory {

/// One reading of a production machine and its hall. OEE is not drawn: the
/// run loop derives it from the three factors before sending.
struct SmartFactoryData {
  double Availability = 0;
  double Performance = 0;
  double Quality = 0;
  double OEE = 0;
  double MachineTemp = 0;
  double CycleTime = 0;
  int32_t ProductionCount = 0;
  double Downtime = 0;
  std::string DowntimeReason;
  double Efficiency = 0;
  double QualityPass = 0;
  double EnergyUsage = 0;
  int32_t Inventory = 0;
  double Temperature = 0;
  double Humidity = 0;
  double AirQuality = 0;

  template <class F>
  void Fields(F&& field) const {
    field("availability", Availability);
    field("performance", Performance);
    field("quality", Quality);
    field("oee", OEE);
    field("machineTemp", MachineTemp);
    field("cycleTime", CycleTime);
    field("productionCount", ProductionCount);
    field("downtime", Downtime);
    field("downtimeReason", DowntimeReason);
    field("efficiency", Efficiency);
    field("qualityPass", QualityPass);
    field("energyUsage", EnergyUsage);
    field("inventory", Inventory);
    field("temperature", Temperature);
    field("humidity", Humidity);
    field("airQuality", AirQuality);
  }
};

using VARNdata = framework::Envelope<SmartFactoryData>;

inline constexpr framework::Identity kIdentity{"SmartFactory", "192.168.86.10"};

/// The class log ("smartfactory.log"), opened by NewSmartFactory.
extern framework::Logger logger;

using framework::HoursFromNanos;

/// Draws a reading for a given elapsed time in hours (the clock-driven terms
/// follow from it); OEE is left 0 and the context empty.
VARNdata DataAt(double hours);

/// Draws a fresh reading at the current time; OEE is left 0 and the context empty.
VARNdata generateData();

/// Sets OEE to the product of availability, performance and quality.
void CompleteOEE(SmartFactoryData& data);

/// Draws, completes and encodes one envelope as the run loop sends it,
/// naming the device `identity`.
framework::Encoded Tick(const framework::Identity& identity);
/// The same for the simulator's own identity.
inline framework::Encoded Tick() { return Tick(kIdentity); }

/// The smart factory simulator.
class SmartFactory final : public framework::DataGenerator {
 public:
  SmartFactory();
  void SetDestinationIP(const std::string& address) override { loop_.SetDestinationIP(address); }
  void Start(int32_t interval) override { loop_.Start(interval); }
  void Stop() override { loop_.Stop(); }

  /// The run loop behind the three operations (devices, figures, tests).
  framework::SendLoop& loop() { return loop_; }

 private:
  framework::SendLoop loop_;
};

/// Opens the class log and makes the simulator, aimed at the default collector.
std::unique_ptr<SmartFactory> NewSmartFactory();

}  // namespace smartfactory
