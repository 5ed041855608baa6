/*
 * Simulates a delivery reading: a random vehicle position written as two-decimal text, warehouse
 * climate, a parcel condition picked from a two-entry table, and efficiency and fuel figures. The
 * constructor hands generateData to a SendLoop through DrawAndEncode, and NewSmartLogistics opens
 * the log first.
 */
#include "smartlogistics/smartlogistics.h"

#include <array>
#include <charconv>

#include "framework/json.h"
#include "framework/random.h"

namespace smartlogistics {

framework::Logger logger;

namespace {

const char* const kPackageConditions[] = {"Good", "Damaged"};

}  // namespace

std::string FormatLocation(double latitude, double longitude) {
  // to_chars ignores the locale and rounds the exact binary value.
  std::array<char, 64> buf;
  // Fixed notation with precision 2 rounds the exact binary value, so 48.149 becomes 48.15 and
  // 2.675 becomes 2.67.
  char* end = std::to_chars(buf.data(), buf.data() + buf.size(), latitude,
                            std::chars_format::fixed, 2).ptr;
  *end++ = ',';
  *end++ = ' ';
  end = std::to_chars(end, buf.data() + buf.size(), longitude, std::chars_format::fixed, 2).ptr;
  return std::string(buf.data(), end);
}

std::string generateRandomLocation() {
  // Latitude is drawn before longitude; swapping them would change every position produced from a
  // fixed draw sequence.
  const double latitude = 180 * framework::U() - 90;
  const double longitude = 360 * framework::U() - 180;
  return FormatLocation(latitude, longitude);
}

VARNdata generateData() {
  VARNdata envelope;
  SmartLogisticsData& d = envelope.Data;
  d.VehicleLocation = generateRandomLocation();
  d.WarehouseTemperature = 10 + 15 * framework::U();
  d.WarehouseHumidity = 40 + 30 * framework::U();
  // K(2) indexes the two-entry table, so its result must be 0 or 1.
  d.PackageCondition = kPackageConditions[framework::K(2)];
  d.DeliveryEfficiency = 80 + 20 * framework::U();
  d.FuelConsumption = 5 + 5 * framework::U();
  return envelope;
}

SmartLogistics::SmartLogistics() : loop_(logger, &framework::DrawAndEncode<&generateData>, kIdentity) {}

std::unique_ptr<SmartLogistics> NewSmartLogistics() {
  logger.Open("smartlogistics.log");
  return std::make_unique<SmartLogistics>();
}

}  // namespace smartlogistics
