#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/envelope.h"
#include "framework/generator.h"
#include "framework/log.h"
#include "framework/sendloop.h"

namespace smartfarm {

/// One reading of a farm's field, herd and weather sensors.
struct SmartFarmData {
  double SoilMoisture = 0;
  double SmartfarmTemperature = 0;
  double SmartfarmHumidity = 0;
  double CropHealthIndex = 0;
  double LivestockHealthIndex = 0;
  double AirQualityIndex = 0;
  double WaterPH = 0;
  double Temperature = 0;
  double Humidity = 0;

  template <class F>
  void Fields(F&& field) const {
    field("soilMoisture", SoilMoisture);
    field("smartfarmTemperature", SmartfarmTemperature);
    field("smartfarmHumidity", SmartfarmHumidity);
    field("cropHealthIndex", CropHealthIndex);
    field("livestockHealthIndex", LivestockHealthIndex);
    field("airQualityIndex", AirQualityIndex);
    field("waterPH", WaterPH);
    field("temperature", Temperature);
    field("humidity", Humidity);
  }
};

using VARNdata = framework::Envelope<SmartFarmData>;

inline constexpr framework::Identity kIdentity{"SmartFarm", "192.168.86.10"};

/// The class log ("smartfarm.log"), opened by NewSmartFarm.
extern framework::Logger logger;

/// Draws a fresh reading; the context is left empty.
VARNdata generateData();

/// The smart farm simulator.
class SmartFarm final : public framework::DataGenerator {
 public:
  SmartFarm();
  void SetDestinationIP(const std::string& address) override { loop_.SetDestinationIP(address); }
  void Start(int32_t interval) override { loop_.Start(interval); }
  void Stop() override { loop_.Stop(); }

  /// The run loop behind the three operations (devices, figures, tests).
  framework::SendLoop& loop() { return loop_; }

 private:
  framework::SendLoop loop_;
};

/// Opens the class log and makes the simulator, aimed at the default collector.
std::unique_ptr<SmartFarm> NewSmartFarm();

}  // namespace smartfarm
