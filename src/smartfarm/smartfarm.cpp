/*
 * Simulates a farm sensor reading from nine uniform draws and sends it through a SendLoop tagged
 * with the farm identity; NewSmartFarm opens the log before building the simulator that writes to
 * it.
 */
#include "smartfarm/smartfarm.h"

#include "framework/json.h"
#include "framework/random.h"

namespace smartfarm {

framework::Logger logger;

VARNdata generateData() {
  VARNdata envelope;
  SmartFarmData& d = envelope.Data;
  // Each field is a base plus a span times a draw, taken in field order; a draw of 0.5 gives soil
  // moisture 50.
  d.SoilMoisture = 100 * framework::U();
  d.SmartfarmTemperature = 10 + 15 * framework::U();
  d.SmartfarmHumidity = 50 + 50 * framework::U();
  d.CropHealthIndex = 80 + 20 * framework::U();
  d.LivestockHealthIndex = 80 + 20 * framework::U();
  d.AirQualityIndex = 300 * framework::U();
  d.WaterPH = 3 + 4 * framework::U();
  d.Temperature = 5 + 35 * framework::U();
  d.Humidity = 100 * framework::U();
  return envelope;
}

SmartFarm::SmartFarm() : loop_(logger, &framework::DrawAndEncode<&generateData>, kIdentity) {}

std::unique_ptr<SmartFarm> NewSmartFarm() {
  logger.Open("smartfarm.log");
  return std::make_unique<SmartFarm>();
}

}  // namespace smartfarm
