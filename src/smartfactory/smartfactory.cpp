/*
 * Draws factory readings in which some terms follow a 24-hour cycle of elapsed time. The loop is
 * given Tick instead of DrawAndEncode because OEE has to be derived after the draws. Tick draws a
 * reading, sets the identity, completes OEE and then encodes. DataAt takes the time as an argument
 * so a caller can fix it, while generateData feeds it the monotonic clock.
 */
#include "smartfactory/smartfactory.h"

#include <chrono>
#include <cmath>

#include "framework/json.h"
#include "framework/random.h"

namespace smartfactory {

framework::Logger logger;

namespace {

using framework::kTwoPi;

const char* const kDowntimeReasons[] = {"Maintenance", "Fault", "Operational"};

/// One draw added to itself: twice a single u, spread evenly over [0, 2).
double twice(double u) { return u + u; }

}  // namespace

VARNdata DataAt(double hours) {
  // `a` completes one cycle per 24 hours and theta / 12 completes one per 12 hours. For example,
  // hours = 0 gives an energy usage of 2000, 6 gives 1500 and 12 gives 1000.
  const double theta = kTwoPi * hours;
  const double a = theta / 24;
  const double c = std::cos(a);

  VARNdata envelope;
  SmartFactoryData& d = envelope.Data;
  d.Availability = 0.8 + 0.2 * framework::U();
  d.Performance = 0.8 + 0.2 * framework::U();
  d.Quality = 0.9 + 0.1 * framework::U();
  d.MachineTemp = 20 + 15 * framework::U();
  d.CycleTime = 10 + 5 * framework::U();
  d.ProductionCount = framework::K(100);
  d.Downtime = twice(framework::U());
  // K(3) picks one of the three reasons.
  d.DowntimeReason = kDowntimeReasons[framework::K(3)];
  d.EnergyUsage = 1500 + 500 * c;
  d.Efficiency = 100 * framework::U();
  d.QualityPass = 100 * framework::U();
  d.Inventory = framework::K(1000);
  d.AirQuality = 50 * framework::U();
  // 20 ± 5 over the daily cycle, plus one doubled draw.
  d.Temperature = (5 * std::sin(a) + 20) + twice(framework::U());
  d.Humidity = (40 + 10 * std::sin(theta / 12)) + 5 * framework::U();
  return envelope;
}

VARNdata generateData() { return DataAt(HoursFromNanos(framework::MonotonicOffsetNanos())); }

void CompleteOEE(SmartFactoryData& data) {
  // For example, (0.9 · 0.9) · 0.95 = 0.7695.
  data.OEE = (data.Availability * data.Performance) * data.Quality;
}

framework::Encoded Tick(const framework::Identity& identity) {
  VARNdata envelope = generateData();
  framework::SetIdentity(envelope, identity);
  // Must follow the draw, because DataAt leaves OEE at 0, and must come before Encode so the sent
  // body carries it.
  CompleteOEE(envelope.Data);
  return framework::Encode(envelope);
}

// Tick is given to the loop directly as its per-tick producer.
SmartFactory::SmartFactory() : loop_(logger, &Tick, kIdentity) {}

std::unique_ptr<SmartFactory> NewSmartFactory() {
  logger.Open("smartfactory.log");
  return std::make_unique<SmartFactory>();
}

}  // namespace smartfactory
