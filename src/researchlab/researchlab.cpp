/*
 * Builds research lab readings from two sources: seven values computed from a clock sample and
 * fourteen random draws, merged into one map keyed by name. The steps are separate functions
 * taking plain values, so ClockValuesFrom and EngineeringDataFrom can also be called with fixed
 * inputs. generateEngineeringData chains SampleClock, ClockValuesFrom and EngineeringDataFrom in
 * that order, and the constructor hands it to the shared send loop.
 */
#include "researchlab/researchlab.h"

#include <chrono>
#include <cmath>

#include "framework/json.h"
#include "framework/random.h"

namespace researchlab {

framework::Logger logger;

namespace {

using framework::kTwoPi;
// A quarter of pi, the 45-degree angle used for the projectile.
constexpr double kQuarterPi = 0.7853981633974483;

int64_t nanosOf(std::chrono::nanoseconds span) { return static_cast<int64_t>(span.count()); }

}  // namespace

double EnergyUsageAt(double hours) {
  // Hour 0 gives 2000, hour 6 gives 1500 and hour 12 gives 1000.
  const double angle = (kTwoPi * hours) / 24;
  return 1500 + 500 * std::cos(angle);
}

double ReactantDecayAt(int64_t seconds) {
  // Seconds are turned into hours first; at 3600 s the result is exp(-0.1), about 0.905.
  return std::exp(-0.1 * (static_cast<double>(seconds) / 3600));
}

ClockValues ClockValuesFrom(const ClockSample& sample) {
  ClockValues v;
  const double h = HoursFromNanos(sample.offset_nanos);
  v.EnergyUsage = EnergyUsageAt(h);
  v.ProjectileX = (30 * h) * std::cos(kQuarterPi);
  // 30 is the launch speed, and 4.905 is half of 9.81, with h as the time.
  v.ProjectileY = (30 * h) * std::sin(kQuarterPi) - 4.905 * std::pow(h, 2);
  v.ProjectileXAirResist = 0.9 * v.ProjectileX;
  v.ProjectileYAirResist = 0.8 * v.ProjectileY;
  // Seconds into the current hour of universal time (floored, so also sound
  // for a clock set before 1970).
  const int64_t into_hour = ((sample.unix_seconds % 3600) + 3600) % 3600;
  // In C++ -1 % 3600 is -1, so unix_seconds -1 gives into_hour 3599, not -1; unix_seconds 7205
  // gives 5.
  v.ReactantA = ReactantDecayAt(into_hour);
  v.Voltage = 5 * std::sin(static_cast<double>(sample.unix_nanos));
  return v;
}

ClockSample SampleClock() {
  using namespace std::chrono;
  const auto wall = system_clock::now();
  const auto mono = steady_clock::now();
  ClockSample sample;
  sample.offset_nanos = nanosOf(duration_cast<nanoseconds>(mono - steady_clock::now()));
  sample.unix_seconds = static_cast<int64_t>(floor<seconds>(wall.time_since_epoch()).count());
  // Taken from a third clock read, later than wall, so it can be a little ahead of unix_seconds.
  sample.unix_nanos = nanosOf(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()));
  return sample;
}

// The fourteen draws happen in statement order; the map keeps its entries in key order whatever
// the insertion order.
VARNdata EngineeringDataFrom(const ClockValues& clock) {
  VARNdata envelope;
  ResearchLabData& d = envelope.Data;
  d["voltage"] = clock.Voltage;
  d["current"] = 5 * framework::U() + 10;
  d["temperature"] = framework::U() * 10 + 20;
  d["pressure"] = 101325 + 5000 * framework::U();
  d["stress"] = 1000000 + 500000 * framework::U();
  d["strain"] = framework::U();
  d["pHLevel"] = (4 * framework::U() - 2) + 7;
  d["concentration"] = 1 + framework::U();
  d["airQualityIndex"] = 300 * framework::U();
  d["waterQualityIndex"] = 100 * framework::U();
  d["experimentTemperature"] = 25 * framework::U() + 20;
  d["prototypeStress"] = framework::U() * 10 + 10;
  d["batteryLife"] = 50 + 10 * framework::U();
  d["signalStrength"] = 60 + 20 * framework::U();
  d["dataThroughput"] = 100 + 500 * framework::U();
  d["energyUsage"] = clock.EnergyUsage;
  d["projectileXNoAirResist"] = clock.ProjectileX;
  d["projectileYNoAirResist"] = clock.ProjectileY;
  d["projectileXAirResist"] = clock.ProjectileXAirResist;
  d["projectileYAirResist"] = clock.ProjectileYAirResist;
  d["reactantAConcentration"] = clock.ReactantA;
  return envelope;
}

// The clock is sampled first, then turned into values, then merged with fresh draws.
VARNdata generateEngineeringData() { return EngineeringDataFrom(ClockValuesFrom(SampleClock())); }

ResearchLab::ResearchLab() : loop_(logger, &framework::DrawAndEncode<&generateEngineeringData>, kIdentity) {}

std::unique_ptr<ResearchLab> NewResearchLab() {
  // The log is opened before the simulator and its loop are built.
  logger.Open("researchlab.log");
  return std::make_unique<ResearchLab>();
}

}  // namespace researchlab
