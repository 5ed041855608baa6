/*
 * Simulates a solar plant reading in which output is a drawn share of a drawn capacity and today's
 * energy is six times that output, sent through a SendLoop.
 */
#include "solarfarm/solarfarm.h"

#include "framework/json.h"
#include "framework/random.h"

namespace solarfarm {

framework::Logger logger;

VARNdata generateData() {
  VARNdata envelope;
  SolarFarmData& d = envelope.Data;
  d.PeakGenerationCapacity = 500 + 1000 * framework::U();
  const double share = 0.4 + 0.6 * framework::U();
  // Capacity 1000 with share 0.5 gives output 500, and then energy 3000.
  d.CurrentPowerOutput = d.PeakGenerationCapacity * share;
  d.EnergyGeneratedToday = 6 * d.CurrentPowerOutput;
  d.PanelEfficiency = 15 + 10 * framework::U();
  d.InsolationLevel = 3 + 4 * framework::U();
  d.OperationalStatus = "Operational";
  // Only a K(10) result of 9 sets Maintenance.
  if (framework::K(10) > 8) d.OperationalStatus = "Maintenance";
  return envelope;
}

SolarFarm::SolarFarm() : loop_(logger, &framework::DrawAndEncode<&generateData>, kIdentity) {}

std::unique_ptr<SolarFarm> NewSolarFarm() {
  logger.Open("solarfarm.log");
  return std::make_unique<SolarFarm>();
}

}  // namespace solarfarm
