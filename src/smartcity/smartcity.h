#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/envelope.h"
#include "framework/generator.h"
#include "framework/log.h"
#include "framework/sendloop.h"

namespace smartcity {

/// One reading of a city's street infrastructure.
struct SmartCityData {
  int32_t TrafficFlow = 0;
  int32_t ParkingAvailability = 0;
  std::string StreetLightStatus;
  double AirQualityIndex = 0;
  int32_t PublicSafetyAlerts = 0;

  template <class F>
  void Fields(F&& field) const {
    field("trafficFlow", TrafficFlow);
    field("parkingAvailability", ParkingAvailability);
    field("streetLightStatus", StreetLightStatus);
    field("airQualityIndex", AirQualityIndex);
    field("publicSafetyAlerts", PublicSafetyAlerts);
  }
};

using VARNdata = framework::Envelope<SmartCityData>;

inline constexpr framework::Identity kIdentity{"SmartCity", "192.168.86.10"};

/// The class log ("smartcity.log"), opened by NewSmartCity.
extern framework::Logger logger;

/// Draws a fresh reading; the context is left empty.
VARNdata generateData();

/// The smart city simulator.
class SmartCity final : public framework::DataGenerator {
 public:
  SmartCity();
  void SetDestinationIP(const std::string& address) override { loop_.SetDestinationIP(address); }
  void Start(int32_t interval) override { loop_.Start(interval); }
  void Stop() override { loop_.Stop(); }

  /// The run loop behind the three operations (devices, figures, tests).
  framework::SendLoop& loop() { return loop_; }

 private:
  framework::SendLoop loop_;
};

/// Opens the class log and makes the simulator, aimed at the default collector.
std::unique_ptr<SmartCity> NewSmartCity();

}  // namespace smartcity
