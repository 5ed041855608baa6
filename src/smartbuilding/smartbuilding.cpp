/*
 * Draws a random building reading and wires it into a SendLoop. generateData fills every field
 * from the framework's U() and K() draws. The constructor gives the loop the class log, kIdentity
 * and DrawAndEncode built on generateData as its per-tick producer.
 */
#include "smartbuilding/smartbuilding.h"

#include "framework/json.h"
#include "framework/random.h"

namespace smartbuilding {

framework::Logger logger;

VARNdata generateData() {
  VARNdata envelope;
  SmartBuildingData& d = envelope.Data;
  // Each scaled field is a + b·U(); for example, u = 0.5 gives an HVACEfficiency of 90.
  d.HVACEfficiency = 80 + 20 * framework::U();
  d.EnergyConsumption = 1000 * framework::U();
  d.StructuralHealthIndex = 80 + 20 * framework::U();
  d.OccupancyRate = 100 * framework::U();
  d.AmbientTemperature = 10 + 15 * framework::U();
  d.WaterLevel = 10 * framework::U();
  // True only when K(2) draws 1.
  d.LeakDetected = framework::K(2) == 1;
  d.WasteFullness = 100 * framework::U();
  d.WaterFlowRate = 100 * framework::U();
  d.WaterQualityIndex = 50 + 50 * framework::U();
  d.WaterUsage = 5000 * framework::U();
  d.PeakDemand = 200 * framework::U();
  d.LightingEfficiency = 80 + 20 * framework::U();
  return envelope;
}

SmartBuilding::SmartBuilding() : loop_(logger, &framework::DrawAndEncode<&generateData>, kIdentity) {}

std::unique_ptr<SmartBuilding> NewSmartBuilding() {
  // The log is opened before the simulator and its loop are constructed.
  logger.Open("smartbuilding.log");
  return std::make_unique<SmartBuilding>();
}

}  // namespace smartbuilding
