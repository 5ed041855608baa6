#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/envelope.h"
#include "framework/generator.h"
#include "framework/log.h"
#include "framework/sendloop.h"

namespace smartlogistics {

/// One reading of a delivery operation: vehicle, warehouse and parcel.
struct SmartLogisticsData {
  std::string VehicleLocation;
  double WarehouseTemperature = 0;
  double WarehouseHumidity = 0;
  std::string PackageCondition;
  double DeliveryEfficiency = 0;
  double FuelConsumption = 0;

  template <class F>
  void Fields(F&& field) const {
    field("vehicleLocation", VehicleLocation);
    field("warehouseTemperature", WarehouseTemperature);
    field("warehouseHumidity", WarehouseHumidity);
    field("packageCondition", PackageCondition);
    field("deliveryEfficiency", DeliveryEfficiency);
    field("fuelConsumption", FuelConsumption);
  }
};

using VARNdata = framework::Envelope<SmartLogisticsData>;

inline constexpr framework::Identity kIdentity{"SmartLogistics", "192.168.86.10"};

/// The class log ("smartlogistics.log"), opened by NewSmartLogistics.
extern framework::Logger logger;

/// Draws a fresh reading; the context is left empty.
VARNdata generateData();

/// Draws a vehicle position (latitude, then longitude) and writes it as text.
std::string generateRandomLocation();

/// Writes a position as "<lat>, <lon>", each rounded to two decimals.
std::string FormatLocation(double latitude, double longitude);

/// The smart logistics simulator.
class SmartLogistics final : public framework::DataGenerator {
 public:
  SmartLogistics();
  void SetDestinationIP(const std::string& address) override { loop_.SetDestinationIP(address); }
  void Start(int32_t interval) override { loop_.Start(interval); }
  void Stop() override { loop_.Stop(); }

  /// The run loop behind the three operations (devices, figures, tests).
  framework::SendLoop& loop() { return loop_; }

 private:
  framework::SendLoop loop_;
};

/// Opens the class log and makes the simulator, aimed at the default collector.
std::unique_ptr<SmartLogistics> NewSmartLogistics();

}  // namespace smartlogistics
