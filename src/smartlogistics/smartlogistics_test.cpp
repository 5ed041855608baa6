/*
 * Checks that FormatLocation writes two correctly rounded decimals, covering negative zero, exact
 * ties and binary values just below a half, and that its output stays the same under a
 * comma-decimal locale.
 */
#include "smartlogistics/smartlogistics.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>

namespace smartlogistics {
namespace {

struct LocationCase {
  double latitude;
  double longitude;
  const char* text;
};

const LocationCase kLocations[] = {
    {48.149, -122.9, "48.15, -122.90"},
    {-3.07, 7.4, "-3.07, 7.40"},
    {89.996, 0, "90.00, 0.00"},
    {-0.004, 0.004, "-0.00, 0.00"},
    {-90, -180, "-90.00, -180.00"},
    {0.125, 0.375, "0.12, 0.38"},  // exact halves go to the even digit
    {2.675, 1.005, "2.67, 1.00"},  // the binary value lies just below the half
};

TEST(SmartLogistics, FormatsPositionsWithTwoExactlyRoundedDecimals) {
  for (const LocationCase& c : kLocations) {
    EXPECT_EQ(FormatLocation(c.latitude, c.longitude), c.text);
  }
}

/// Writes numbers with a decimal comma.
struct CommaPoint : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(SmartLogistics, FormatIgnoresTheLocale) {
  const std::locale saved_global;
  const std::string saved_c = std::setlocale(LC_ALL, nullptr);
  // Sets the C++ global locale to comma decimals, and also the C numeric locale when one of these
  // names exists, so the check covers both places a formatter could read the decimal point from.
  std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
  }
  const std::string text = FormatLocation(48.149, -122.9);
  // Both locales are restored right after formatting, before the assertion, so later tests run
  // under the saved settings.
  std::locale::global(saved_global);
  std::setlocale(LC_ALL, saved_c.c_str());
  EXPECT_EQ(text, "48.15, -122.90");
}

}  // namespace
}  // namespace smartlogistics
