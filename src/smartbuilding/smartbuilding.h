#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/envelope.h"
#include "framework/generator.h"
#include "framework/log.h"
#include "framework/sendloop.h"

namespace smartbuilding {

/// One reading of a building's services and structure.
struct SmartBuildingData {
  double HVACEfficiency = 0;
  double EnergyConsumption = 0;
  double StructuralHealthIndex = 0;
  double OccupancyRate = 0;
  double AmbientTemperature = 0;
  double WaterLevel = 0;
  bool LeakDetected = false;
  double WasteFullness = 0;
  double WaterFlowRate = 0;
  double WaterQualityIndex = 0;
  double WaterUsage = 0;
  double PeakDemand = 0;
  double LightingEfficiency = 0;

  template <class F>
  void Fields(F&& field) const {
    field("hvacEfficiency", HVACEfficiency);
    field("energyConsumption", EnergyConsumption);
    field("structuralHealthIndex", StructuralHealthIndex);
    field("occupancyRate", OccupancyRate);
    field("ambientTemperature", AmbientTemperature);
    field("waterLevel", WaterLevel);
    field("leakDetected", LeakDetected);
    field("wasteFullness", WasteFullness);
    field("waterFlowRate", WaterFlowRate);
    field("waterQualityIndex", WaterQualityIndex);
    field("waterUsage", WaterUsage);
    field("peakDemand", PeakDemand);
    field("lightingEfficiency", LightingEfficiency);
  }
};

using VARNdata = framework::Envelope<SmartBuildingData>;

inline constexpr framework::Identity kIdentity{"SmartBuilding", "192.168.86.10"};

/// The class log ("smartbuilding.log"), opened by NewSmartBuilding.
extern framework::Logger logger;

/// Draws a fresh reading; the context is left empty.
VARNdata generateData();

/// The smart building simulator.
class SmartBuilding final : public framework::DataGenerator {
 public:
  SmartBuilding();
  void SetDestinationIP(const std::string& address) override { loop_.SetDestinationIP(address); }
  void Start(int32_t interval) override { loop_.Start(interval); }
  void Stop() override { loop_.Stop(); }

  /// The run loop behind the three operations (devices, figures, tests).
  framework::SendLoop& loop() { return loop_; }

 private:
  framework::SendLoop loop_;
};

/// Opens the class log and makes the simulator, aimed at the default collector.
std::unique_ptr<SmartBuilding> NewSmartBuilding();

}  // namespace smartbuilding
