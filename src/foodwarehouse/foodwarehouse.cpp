/*
 * Builds random readings of a cooled food store and hands the drawing function to a SendLoop,
 * whose logger NewFoodWarehouse opens first. Each number field is an offset plus a span times a
 * draw of U. The door count is a K(20) draw, and each alarm flag is its own two-way draw.
 */
#include "foodwarehouse/foodwarehouse.h"

#include "framework/json.h"
#include "framework/random.h"

namespace foodwarehouse {

framework::Logger logger;

VARNdata generateData() {
  VARNdata envelope;
  FoodWarehouseData& d = envelope.Data;
  d.Temperature = 2 + 5 * framework::U();
  d.Humidity = 60 + 20 * framework::U();
  d.CO2Levels = 300 + 200 * framework::U();
  d.EthyleneConcentration = 10 + 20 * framework::U();
  d.OxygenLevels = 18 + 5 * framework::U();
  d.AmmoniaLevels = 15 * framework::U();
  d.DoorOpenCloseEvents = framework::K(20);
  d.LightIntensity = 200 * framework::U();
  d.VOCLevels = 200 + 100 * framework::U();
  // The three alarms draw separately, so any combination of them can come out.
  d.SmokeDetection = framework::K(2) == 1;
  d.WaterLeakDetection = framework::K(2) == 1;
  d.PestDetection = framework::K(2) == 1;
  return envelope;
}

FoodWarehouse::FoodWarehouse() : loop_(logger, &framework::DrawAndEncode<&generateData>, kIdentity) {}

std::unique_ptr<FoodWarehouse> NewFoodWarehouse() {
  logger.Open("foodwarehouse.log");
  return std::make_unique<FoodWarehouse>();
}

}  // namespace foodwarehouse
