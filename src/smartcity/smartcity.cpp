/*
 * Draws random city readings and hands them to a SendLoop through DrawAndEncode, together with the
 * class log and kIdentity. generateData draws in the order K(1000), K(100), K(2), U, K(10), and
 * the tests depend on that order.
 */
#include "smartcity/smartcity.h"

#include "framework/json.h"
#include "framework/random.h"

namespace smartcity {

framework::Logger logger;

namespace {

const char* const kStreetLightStatuses[] = {"On", "Off"};

}  // namespace

VARNdata generateData() {
  VARNdata envelope;
  SmartCityData& d = envelope.Data;
  // With K(n) ranging from 0 to n - 1, traffic flow spans 200 to 1199 and parking spans 10 to 109.
  d.TrafficFlow = framework::K(1000) + 200;
  d.ParkingAvailability = framework::K(100) + 10;
  // Draw 0 gives "On" and draw 1 gives "Off".
  d.StreetLightStatus = kStreetLightStatuses[framework::K(2)];
  d.AirQualityIndex = 50 + 200 * framework::U();
  d.PublicSafetyAlerts = framework::K(10);
  return envelope;
}

SmartCity::SmartCity() : loop_(logger, &framework::DrawAndEncode<&generateData>, kIdentity) {}

std::unique_ptr<SmartCity> NewSmartCity() {
  logger.Open("smartcity.log");
  return std::make_unique<SmartCity>();
}

}  // namespace smartcity
