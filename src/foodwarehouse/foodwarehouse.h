#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/envelope.h"
#include "framework/generator.h"
#include "framework/log.h"
#include "framework/sendloop.h"

namespace foodwarehouse {

/// One reading of a cooled food store: climate, gases, doors, light and alarms.
struct FoodWarehouseData {
  double Temperature = 0;
  double Humidity = 0;
  double CO2Levels = 0;
  double EthyleneConcentration = 0;
  double OxygenLevels = 0;
  double AmmoniaLevels = 0;
  int32_t DoorOpenCloseEvents = 0;
  double LightIntensity = 0;
  double VOCLevels = 0;
  bool SmokeDetection = false;
  bool WaterLeakDetection = false;
  bool PestDetection = false;

  template <class F>
  void Fields(F&& field) const {
    field("temperature", Temperature);
    field("humidity", Humidity);
    field("co2Levels", CO2Levels);
    field("ethyleneConcentration", EthyleneConcentration);
    field("oxygenLevels", OxygenLevels);
    field("ammoniaLevels", AmmoniaLevels);
    field("doorOpenCloseEvents", DoorOpenCloseEvents);
    field("lightIntensity", LightIntensity);
    field("vocLevels", VOCLevels);
    field("smokeDetection", SmokeDetection);
    field("waterLeakDetection", WaterLeakDetection);
    field("pestDetection", PestDetection);
  }
};

using VARNdata = framework::Envelope<FoodWarehouseData>;

inline constexpr framework::Identity kIdentity{"FoodWarehouse", "192.168.86.10"};

/// The class log ("foodwarehouse.log"), opened by NewFoodWarehouse.
extern framework::Logger logger;

/// Draws a fresh reading; the context is left empty.
VARNdata generateData();

/// The food warehouse simulator.
class FoodWarehouse final : public framework::DataGenerator {
 public:
  FoodWarehouse();
  void SetDestinationIP(const std::string& address) override { loop_.SetDestinationIP(address); }
  void Start(int32_t interval) override { loop_.Start(interval); }
  void Stop() override { loop_.Stop(); }

  /// The run loop behind the three operations (devices, figures, tests).
  framework::SendLoop& loop() { return loop_; }

 private:
  framework::SendLoop loop_;
};

/// Opens the class log and makes the simulator, aimed at the default collector.
std::unique_ptr<FoodWarehouse> NewFoodWarehouse();

}  // namespace foodwarehouse
