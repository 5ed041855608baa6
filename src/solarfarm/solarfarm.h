#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/envelope.h"
#include "framework/generator.h"
#include "framework/log.h"
#include "framework/sendloop.h"

namespace solarfarm {

/// One reading of a photovoltaic plant; output and today's energy follow from its capacity.
struct SolarFarmData {
  double PeakGenerationCapacity = 0;
  double CurrentPowerOutput = 0;
  double EnergyGeneratedToday = 0;
  double PanelEfficiency = 0;
  double InsolationLevel = 0;
  std::string OperationalStatus;

  template <class F>
  void Fields(F&& field) const {
    field("peakGenerationCapacity", PeakGenerationCapacity);
    field("currentPowerOutput", CurrentPowerOutput);
    field("energyGeneratedToday", EnergyGeneratedToday);
    field("panelEfficiency", PanelEfficiency);
    field("insolationLevel", InsolationLevel);
    field("operationalStatus", OperationalStatus);
  }
};

using VARNdata = framework::Envelope<SolarFarmData>;

inline constexpr framework::Identity kIdentity{"SolarFarm", "192.168.86.10"};

/// The class log ("solarfarm.log"), opened by NewSolarFarm.
extern framework::Logger logger;

/// Draws a fresh reading; the context is left empty.
VARNdata generateData();

/// The solar farm simulator.
class SolarFarm final : public framework::DataGenerator {
 public:
  SolarFarm();
  void SetDestinationIP(const std::string& address) override { loop_.SetDestinationIP(address); }
  void Start(int32_t interval) override { loop_.Start(interval); }
  void Stop() override { loop_.Stop(); }

  /// The run loop behind the three operations (devices, figures, tests).
  framework::SendLoop& loop() { return loop_; }

 private:
  framework::SendLoop loop_;
};

/// Opens the class log and makes the simulator, aimed at the default collector.
std::unique_ptr<SolarFarm> NewSolarFarm();

}  // namespace solarfarm
