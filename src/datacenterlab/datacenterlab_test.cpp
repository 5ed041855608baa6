/*
 * Replaces the draw source with one that maps a number 0 to 99 onto the three firmware draws. It
 * checks that every resulting version is well formed and that all 100 are distinct.
 */
#include "datacenterlab/datacenterlab.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "framework/random.h"

namespace datacenterlab {
namespace {

/// Hands out the three firmware numbers of one version in draw order.
class VersionDraws : public framework::DrawSource {
 public:
  explicit VersionDraws(int version) : version_(version) {}
  // Every U draw is 0, so the other fields sit at their lower bounds.
  double U() override { return 0; }
  int32_t K(int32_t n) override {
    switch (n) {
      // Example: version 73 gives K(2) = 1, K(5) = 2 and K(10) = 3, so "v2.2.3". Over 0 to 99,
      // K(2) yields only 0 and 1.
      case 2: return version_ / 50;
      case 5: return version_ / 10 % 5;
      case 10: return version_ % 10;
      default: return 0;
    }
  }

 private:
  int version_;
};

TEST(DatacenterLab, FirmwareVersionTakesEachOfItsHundredForms) {
  const std::regex form("v[12]\\.[0-4]\\.[0-9]");
  std::set<std::string> seen;
  for (int version = 0; version < 100; ++version) {
    VersionDraws draws(version);
    // generateData in this iteration must take its draws from `draws`, or the 100 distinct
    // versions could not be expected.
    framework::ScopedDrawSource scope(draws);
    const std::string text = generateData().Data.FirmwareVersion;
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(*seen.begin(), "v1.0.0");
  EXPECT_EQ(*seen.rbegin(), "v2.4.9");
  EXPECT_EQ(FormatFirmwareVersion(2, 3, 7), "v2.3.7");
}

}  // namespace
}  // namespace datacenterlab
