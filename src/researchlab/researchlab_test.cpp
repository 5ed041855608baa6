/*
 * Checks the research-lab readings derived from the clock: the nanosecond-to-hour conversion, the
 * energy and reactant formulas, the projectile values that ClockValuesFrom computes from a
 * ClockSample, and how EngineeringDataFrom's result is written as JSON. The last test reads the
 * real clock through generateEngineeringData, so it checks only the shape and the ranges of the
 * reading.
 */
#include "researchlab/researchlab.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/json.h"

namespace researchlab {
namespace {

TEST(ResearchLab, HoursFromNanosKeepsTinyNegativeSpans) {
  EXPECT_EQ(HoursFromNanos(0), 0.0);
  // A span of a microsecond must still give its exact fraction of an hour rather than collapse to
  // zero.
  EXPECT_EQ(HoursFromNanos(-1000), -1000.0 / 3600000000000.0);
  // Whole hours and the remainder are converted apart.
  EXPECT_EQ(HoursFromNanos(-3600000000000 * 2 - 1800000000000), -2.5);
}

TEST(ResearchLab, EnergyStaysAt2000ForTinySpans) {
  // Each of these spans, up to a tenth of a millisecond, must leave the energy at exactly 2000.
  for (int64_t nanos : {0, -1, -1000, -100000}) {
    SCOPED_TRACE(nanos);
    EXPECT_EQ(EnergyUsageAt(HoursFromNanos(nanos)), 2000.0);
  }
  // Half a day away the cosine is at its lowest.
  EXPECT_NEAR(EnergyUsageAt(12), 1000.0, 1e-9);
}

TEST(ResearchLab, ReactantDecaysOverTheHour) {
  EXPECT_EQ(ReactantDecayAt(0), 1.0);
  EXPECT_EQ(ReactantDecayAt(3599), 0.9048625527577745);
  // Only the seconds into the current hour count.
  ClockSample sample;
  // Subtracting the remainder modulo 3600 gives the start of the hour that holds 1700000000, so
  // zero seconds into the hour have passed.
  sample.unix_seconds = 1700000000 - 1700000000 % 3600;
  EXPECT_EQ(ClockValuesFrom(sample).ReactantA, 1.0);
  // 3599 seconds later is the last second of that same hour, so the value matches
  // ReactantDecayAt(3599).
  sample.unix_seconds += 3599;
  EXPECT_EQ(ClockValuesFrom(sample).ReactantA, 0.9048625527577745);
}

TEST(ResearchLab, ProjectileValuesAreTinyAndWrittenInExponentForm) {
  ClockSample sample;
  sample.offset_nanos = -1000;
  sample.unix_seconds = 1700000000;
  sample.unix_nanos = 1700000000123456789;
  const ClockValues v = ClockValuesFrom(sample);
  // The tolerance of 0.01e-9 fixes only the leading digits -5.89.
  EXPECT_NEAR(v.ProjectileX, -5.89e-9, 0.01e-9);
  EXPECT_NEAR(v.ProjectileY, -5.89e-9, 0.01e-9);
  EXPECT_EQ(v.ProjectileXAirResist, 0.9 * v.ProjectileX);
  EXPECT_EQ(v.ProjectileYAirResist, 0.8 * v.ProjectileY);
  EXPECT_GE(v.Voltage, -5.0);
  EXPECT_LE(v.Voltage, 5.0);

  const std::string body = framework::Encode(EngineeringDataFrom(v)).body;
  // The energy must be written without a decimal point, and the projectile values in exponent form
  // ending in "e-9" ahead of the next key.
  EXPECT_NE(body.find("\"energyUsage\":2000,"), std::string::npos) << body;
  EXPECT_NE(body.find("\"projectileXNoAirResist\":-5.89"), std::string::npos) << body;
  EXPECT_NE(body.find("e-9,\"projectileYAirResist\""), std::string::npos) << body;

  // Readings that coincide put all four at zero.
  sample.offset_nanos = 0;
  const ClockValues still = ClockValuesFrom(sample);
  EXPECT_EQ(still.ProjectileX, 0.0);
  EXPECT_EQ(still.ProjectileYAirResist, 0.0);
}

TEST(ResearchLab, RealClockGivesAFullFiniteReading) {
  // The real span between readings is tiny, so the energy stays within 1e-3 of 2000; the data
  // holds 21 keys and the target is left empty.
  const VARNdata envelope = generateEngineeringData();
  EXPECT_EQ(envelope.Data.size(), 21u);
  EXPECT_TRUE(envelope.Context.TargetID.empty());
  EXPECT_NEAR(envelope.Data.at("energyUsage"), 2000.0, 1e-3);
  EXPECT_LE(envelope.Data.at("projectileXNoAirResist"), 0.0);
  EXPECT_TRUE(framework::Encode(envelope).ok());
}

}  // namespace
}  // namespace researchlab
