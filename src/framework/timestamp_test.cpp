/*
 * Tests that UtcMillis and ParseUtcMillis agree in both directions on chosen moments. These
 * include the epoch, a leap day, a moment past 2^31 seconds and the millisecond before the epoch.
 * It also checks that time below a millisecond is cut off, and that the parser refuses each of
 * several near-miss forms.
 */
#include "framework/timestamp.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

system_clock::time_point FromMillis(int64_t ms) { return system_clock::time_point(milliseconds(ms)); }

TEST(Timestamp, WritesAndReadsUtcWithMilliseconds) {
  struct Case {
    int64_t millis;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1797411600123, "2026-12-16T09:00:00.123Z"},
      {951868799999, "2000-02-29T23:59:59.999Z"},
      {2147483648000, "2038-01-19T03:14:08.000Z"},  // past a 32-bit time_t
      {-1, "1969-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UtcMillis(FromMillis(c.millis)), c.text);
    // This compares optionals, so a refused text (nullopt) fails against the engaged expected
    // value.
    EXPECT_EQ(ParseUtcMillis(c.text), FromMillis(c.millis)) << c.text;
  }
  // Below the millisecond the time is cut, not rounded.
  EXPECT_EQ(UtcMillis(FromMillis(5) + std::chrono::microseconds(999)), "1970-01-01T00:00:00.005Z");
}

TEST(Timestamp, RefusesOtherForms) {
  for (const char* text :
       {"", "2026-12-16T09:00:00Z", "2026-12-16T09:00:00.123+01:00", "2026-12-16 09:00:00.123Z",
        "2026-02-30T09:00:00.123Z", "2026-12-16T24:00:00.000Z", "2026-12-16T09:00:00.12xZ",
        "2026-12-16T09:00:00.1234Z"}) {
    // Each text breaks one rule: empty, no milliseconds, an offset instead of Z, a space instead
    // of T, February 30, hour 24, a non-digit, or a fourth fraction digit.
    EXPECT_FALSE(ParseUtcMillis(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace framework
