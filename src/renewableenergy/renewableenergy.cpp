/*
 * Fills one renewable plant reading with independent scaled draws and hands that generator to the
 * shared send loop under the class identity.
 */
#include "renewableenergy/renewableenergy.h"

#include "framework/json.h"
#include "framework/random.h"

namespace renewableenergy {

// Shared by every RenewableEnergy; the send loop takes it at construction, and NewRenewableEnergy
// opens it.
framework::Logger logger;

// One framework::U() draw per field, taken in field order and multiplied by that field's fixed
// scale.
VARNdata generateData() {
  VARNdata envelope;
  RenewableEnergyData& d = envelope.Data;
  d.PeakGenerationCapacity = 1000 * framework::U();
  d.CapacityFactor = framework::U();
  d.StorageCapacity = 500 * framework::U();
  d.ChargeRate = 10 * framework::U();
  d.DischargeRate = 10 * framework::U();
  d.StateOfCharge = 100 * framework::U();
  d.DepthOfDischarge = 100 * framework::U();
  d.GridStabilityContrib = 100 * framework::U();
  d.NetMetering = 1000 * framework::U();
  d.Availability = 100 * framework::U();
  d.Downtime = 24 * framework::U();
  d.MaintenanceCosts = 10000 * framework::U();
  d.CO2EmissionsAvoided = 1000 * framework::U();
  d.WaterUsage = 100000 * framework::U();
  d.LCOE = 50 * framework::U();
  d.ROI = 20 * framework::U();
  d.PaybackPeriod = 10 * framework::U();
  d.IncidentRate = 5 * framework::U();
  d.InsolationLevels = 10 * framework::U();
  d.WindSpeeds = 25 * framework::U();
  d.WaterLevels = 5 * framework::U();
  d.PanelEfficiency = 25 * framework::U();
  d.TurbineEfficiency = 90 * framework::U();
  return envelope;
}

// The loop gets the class log, an encoder instantiated for generateData, and the identity from the
// header.
RenewableEnergy::RenewableEnergy() : loop_(logger, &framework::DrawAndEncode<&generateData>, kIdentity) {}

std::unique_ptr<RenewableEnergy> NewRenewableEnergy() {
  // The log is opened before the simulator and its loop are built.
  logger.Open("renewableenergy.log");
  return std::make_unique<RenewableEnergy>();
}

}  // namespace renewableenergy
