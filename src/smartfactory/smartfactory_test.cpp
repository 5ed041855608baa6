/*
 * Tests the smart factory reading. generateData leaves OEE at zero, and CompleteOEE multiplies
 * availability, performance and quality in a fixed order. Every document Tick sends carries that
 * product, and a tiny negative elapsed time moves the sine-driven temperature and humidity.
 * FixedDraws, installed with ScopedDrawSource, pins every draw so DataAt gives exact values.
 */
#include "smartfactory/smartfactory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/random.h"

namespace smartfactory {
namespace {

/// Every u at one value, every k(n) at 0.
class FixedDraws : public framework::DrawSource {
 public:
  explicit FixedDraws(double u) : u_(u) {}
  double U() override { return u_; }
  int32_t K(int32_t) override { return 0; }

 private:
  double u_;
};

TEST(SmartFactory, DrawLeavesOEEForTheRunLoop) {
  EXPECT_EQ(generateData().Data.OEE, 0.0);
}

TEST(SmartFactory, OEEIsTheProductOfTheThreeFactors) {
  struct Case {
    double u;
    double oee;
  };
  // The lowest and highest draws bound OEE: every U at 0 gives 0.5760000000000002, and every U at
  // kLargestU gives exactly 1.
  for (const Case& c : {Case{0.0, 0.5760000000000002}, Case{framework::kLargestU, 1.0}}) {
    SCOPED_TRACE(c.u);
    FixedDraws draws(c.u);
    framework::ScopedDrawSource scope(draws);
    VARNdata envelope = DataAt(0);
    CompleteOEE(envelope.Data);
    EXPECT_EQ(envelope.Data.OEE, c.oee);
  }
  // Two roundings, in order: (A * P) * Q.
  SmartFactoryData d;
  d.Availability = 0.1;
  d.Performance = 0.2;
  d.Quality = 0.3;
  CompleteOEE(d);
  EXPECT_EQ(d.OEE, (0.1 * 0.2) * 0.3);
  // Floating-point multiplication is not associative, so regrouping the three factors gives a
  // different double; CompleteOEE must take availability times performance first.
  EXPECT_NE(d.OEE, 0.1 * (0.2 * 0.3));
}

TEST(SmartFactory, SentDocumentsCarryTheProductOfTheirOwnFactors) {
  for (int i = 0; i < 200; ++i) {
    const framework::Encoded encoded = Tick();
    ASSERT_TRUE(encoded.ok());
    const auto data = nlohmann::json::parse(encoded.body)["data"];
    const double oee = (data["availability"].get<double>() * data["performance"].get<double>()) *
                       data["quality"].get<double>();
    EXPECT_EQ(data["oee"].get<double>(), oee);
    EXPECT_GE(oee, 0.5760000000000002);
    EXPECT_LE(oee, 1.0);
    EXPECT_NEAR(data["energyUsage"].get<double>(), 2000.0, 1e-3);
  }
}

TEST(SmartFactory, TinyElapsedTimeNudgesTheSineTermsBelowTheirFloor) {
  FixedDraws draws(0.0);
  framework::ScopedDrawSource scope(draws);
  // One microsecond before the start makes the sine terms slightly negative. Temperature sits
  // about 3.6e-10 under 20 and humidity about 1.45e-9 under 40, while energy usage stays at 2000.
  const SmartFactoryData d = DataAt(HoursFromNanos(-1000)).Data;
  EXPECT_EQ(d.EnergyUsage, 2000.0);
  EXPECT_LT(d.Temperature, 20.0);
  EXPECT_NEAR(d.Temperature, 20 - 3.6e-10, 0.1e-10);
  EXPECT_LT(d.Humidity, 40.0);
  EXPECT_NEAR(d.Humidity, 40 - 1.45e-9, 0.05e-9);
}

}  // namespace
}  // namespace smartfactory
