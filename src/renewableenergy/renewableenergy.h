#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/envelope.h"
#include "framework/generator.h"
#include "framework/log.h"
#include "framework/sendloop.h"

namespace renewableenergy {

/// One reading of a renewable plant's output, storage, economics and resource.
struct RenewableEnergyData {
  double PeakGenerationCapacity = 0;
  double CapacityFactor = 0;
  double StorageCapacity = 0;
  double ChargeRate = 0;
  double DischargeRate = 0;
  double StateOfCharge = 0;
  double DepthOfDischarge = 0;
  double GridStabilityContrib = 0;
  double NetMetering = 0;
  double Availability = 0;
  double Downtime = 0;
  double MaintenanceCosts = 0;
  double CO2EmissionsAvoided = 0;
  double WaterUsage = 0;
  double LCOE = 0;
  double ROI = 0;
  double PaybackPeriod = 0;
  double IncidentRate = 0;
  double InsolationLevels = 0;
  double WindSpeeds = 0;
  double WaterLevels = 0;
  double PanelEfficiency = 0;
  double TurbineEfficiency = 0;

  template <class F>
  void Fields(F&& field) const {
    field("peakGenerationCapacity", PeakGenerationCapacity);
    field("capacityFactor", CapacityFactor);
    field("storageCapacity", StorageCapacity);
    field("chargeRate", ChargeRate);
    field("dischargeRate", DischargeRate);
    field("stateOfCharge", StateOfCharge);
    field("depthOfDischarge", DepthOfDischarge);
    field("gridStabilityContrib", GridStabilityContrib);
    field("netMetering", NetMetering);
    field("availability", Availability);
    field("downtime", Downtime);
    field("maintenanceCosts", MaintenanceCosts);
    field("co2EmissionsAvoided", CO2EmissionsAvoided);
    field("waterUsage", WaterUsage);
    field("lcoe", LCOE);
    field("roi", ROI);
    field("paybackPeriod", PaybackPeriod);
    field("incidentRate", IncidentRate);
    field("insolationLevels", InsolationLevels);
    field("windSpeeds", WindSpeeds);
    field("waterLevels", WaterLevels);
    field("panelEfficiency", PanelEfficiency);
    field("turbineEfficiency", TurbineEfficiency);
  }
};

using VARNdata = framework::Envelope<RenewableEnergyData>;

inline constexpr framework::Identity kIdentity{"RenewableEnergy", "192.168.86.10"};

/// The class log ("renewableenergy.log"), opened by NewRenewableEnergy.
extern framework::Logger logger;

/// Draws a fresh reading; the context is left empty.
VARNdata generateData();

/// The renewable energy simulator.
class RenewableEnergy final : public framework::DataGenerator {
 public:
  RenewableEnergy();
  void SetDestinationIP(const std::string& address) override { loop_.SetDestinationIP(address); }
  void Start(int32_t interval) override { loop_.Start(interval); }
  void Stop() override { loop_.Stop(); }

  /// The run loop behind the three operations (devices, figures, tests).
  framework::SendLoop& loop() { return loop_; }

 private:
  framework::SendLoop loop_;
};

/// Opens the class log and makes the simulator, aimed at the default collector.
std::unique_ptr<RenewableEnergy> NewRenewableEnergy();

}  // namespace renewableenergy
