/*
 * Tests the JSON writer at three levels: number layout through AppendJsonFloat, string escaping
 * through AppendJsonText, and whole envelopes through Encode. The envelopes use record types that
 * list their members through Fields. Expected bodies are written byte for byte, so they fix member
 * order, escapes and the lack of whitespace.
 */
#include "framework/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <string>

namespace framework {
namespace {

// Fails the current test, naming x, when the number is refused, and still returns whatever was
// appended.
std::string Float(double x) {
  std::string out;
  EXPECT_TRUE(AppendJsonFloat(out, x)) << x;
  return out;
}

std::string Text(std::string_view text) {
  std::string out;
  AppendJsonText(out, text);
  return out;
}

// The cases sit on the layout boundaries. 0.000001 is the smallest positional magnitude, and the
// next double below it takes exponent form. 1e21 takes exponent form, while the largest double
// below it stays positional: its sixteen shortest digits are padded with five zeros. Exponents
// carry no leading zero, as in e-7 and e-9.
TEST(JsonFloat, LayoutTable) {
  struct Case {
    double x;
    const char* want;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.000001, "0.000001"},
      {9.999999999999997e-7, "9.999999999999997e-7"},
      {1e21, "1e+21"},
      {999999999999999868928.0, "999999999999999900000"},
      {1e20, "100000000000000000000"},
      {2000, "2000"},
      {20.5, "20.5"},
      {0.5, "0.5"},
      {-3.5e-9, "-3.5e-9"},
      {1.5e-7, "1.5e-7"},
      {-5.892556509887896e-9, "-5.892556509887896e-9"},
      {1e-10, "1e-10"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-1e300, "-1e+300"},
      {0.1 + 0.2, "0.30000000000000004"},
      {131.86754223350917, "131.86754223350917"},
  };
  for (const Case& c : cases) EXPECT_EQ(Float(c.x), c.want) << c.want;
}

// A refused number must leave the earlier contents untouched, not only return false.
TEST(JsonFloat, NonFiniteAppendsNothing) {
  for (double x : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    std::string out = "x";
    EXPECT_FALSE(AppendJsonFloat(out, x));
    EXPECT_EQ(out, "x");
  }
}

// Every line of the fixture holds the bits of a double and the text that
// JavaScript's Number#toString gives it; that layout matches ours except that
// JavaScript drops the sign of negative zero.
TEST(JsonFloat, MatchesJavaScriptFixture) {
  const char* dir = std::getenv("KELVARDO_TEST_DATA");
  // Without the variable the test is skipped rather than failed.
  if (dir == nullptr) GTEST_SKIP() << "KELVARDO_TEST_DATA is not set (run through ctest)";
  std::ifstream in(std::string(dir) + "/testdata/float_fixture.txt");
  ASSERT_TRUE(in) << "fixture missing under " << dir;
  std::string hex, want;
  int lines = 0, mismatches = 0;
  // Each line holds two whitespace-separated tokens; reading stops at the first line that does not
  // parse.
  while (in >> hex >> want) {
    ++lines;
    // The hex token is the raw 64-bit pattern, so every double can be listed exactly, subnormals
    // and negative zero included.
    double x = std::bit_cast<double>(std::stoull(hex, nullptr, 16));
    // JavaScript prints negative zero as 0, so the expected text is changed to this writer's -0.
    if (x == 0 && std::signbit(x)) want = "-0";
    std::string got = Float(x);
    // Only the first 20 mismatches are reported, but every one is counted.
    if (got != want && ++mismatches <= 20) ADD_FAILURE() << hex << ": got " << got << ", want " << want;
  }
  EXPECT_EQ(mismatches, 0);
  // Zero lines would mean zero mismatches, so an empty or cut fixture must not pass.
  EXPECT_GT(lines, 1000) << "fixture truncated";
}

TEST(JsonText, EscapesTable) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"", R"("")"},
      {"plain text 1.0", R"("plain text 1.0")"},
      {"a<b&c", R"("a\u003cb\u0026c")"},
      {"x>y", R"("x\u003ey")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"a\tb\nc\rd", R"("a\tb\nc\rd")"},
      {"\b\f", R"("\u0008\u000c")"},
      {std::string("\0\x1f", 2), R"("\u0000\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a genuine U+FFFD is kept
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9", R"("a\u2028b\u2029")"},
      {"\xff", R"("\ufffd")"},
      {"\x80x", R"("\ufffdx")"},
      {"\xe2\x82" "A", R"("\ufffd\ufffdA")"},         // truncated sequence: one per byte
      {"\xc0\xaf", R"("\ufffd\ufffd")"},              // overlong '/'
      {"\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},    // overlong three-byte form
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},    // surrogate D800
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},  // U+10FFFF itself
      {"\xc3", R"("\ufffd")"},                        // cut at the end of the text
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.in), c.want) << c.want;
}

// Shaped like a simulator record: members of mixed types in a fixed order, which the expected body
// repeats.
struct CityLike {
  int32_t TrafficFlow = 0;
  int32_t ParkingAvailability = 0;
  std::string StreetLightStatus;
  double AirQualityIndex = 0;
  int32_t PublicSafetyAlerts = 0;

  template <class F>
  void Fields(F&& field) const {
    field("trafficFlow", TrafficFlow);
    field("parkingAvailability", ParkingAvailability);
    field("streetLightStatus", StreetLightStatus);
    field("airQualityIndex", AirQualityIndex);
    field("publicSafetyAlerts", PublicSafetyAlerts);
  }
};

// Checks the whole envelope text, then that a stamp only appends seq and sent_at to the context.
TEST(JsonEncode, WholeEnvelopeByteForByte) {
  Envelope<CityLike> e;
  e.Context = {"SmartCity", "192.168.86.10"};
  e.Data = {734, 58, "Off", 131.86754223350917, 3};
  Encoded got = Encode(e);
  ASSERT_TRUE(got.ok()) << got.error;
  EXPECT_EQ(got.body,
            R"({"context":{"target_id":"SmartCity","target_ip":"192.168.86.10"},)"
            R"("data":{"trafficFlow":734,"parkingAvailability":58,"streetLightStatus":"Off",)"
            R"("airQualityIndex":131.86754223350917,"publicSafetyAlerts":3}})");

  // A stamp goes at the end of the context and changes nothing else.
  const SendStamp stamp{18446744073709551615u, "2026-12-16T09:00:00.123Z"};
  // The largest uint64_t shows that seq is written in full, with no sign and no truncation.
  SetIdentity(e, Identity{"SmartCity", "192.168.86.10", &stamp});
  EXPECT_EQ(Encode(e).body,
            R"({"context":{"target_id":"SmartCity","target_ip":"192.168.86.10",)"
            R"("seq":18446744073709551615,"sent_at":"2026-12-16T09:00:00.123Z"},)"
            R"("data":{"trafficFlow":734,"parkingAvailability":58,"streetLightStatus":"Off",)"
            R"("airQualityIndex":131.86754223350917,"publicSafetyAlerts":3}})");
}

// A default envelope still writes every member, as empty strings and zeros rather than missing
// keys.
TEST(JsonEncode, ZeroAndEmptyMembersAreAllWritten) {
  Envelope<CityLike> e;
  EXPECT_EQ(Encode(e).body,
            R"({"context":{"target_id":"","target_ip":""},"data":{"trafficFlow":0,)"
            R"("parkingAvailability":0,"streetLightStatus":"","airQualityIndex":0,"publicSafetyAlerts":0}})");
}

// Holds both boolean values and a double that is a whole number, which comes out as 1.
struct Mixed {
  int32_t Count = 0;
  bool On = false;
  bool Off = true;
  double Level = 0;

  template <class F>
  void Fields(F&& field) const {
    field("count", Count);
    field("on", On);
    field("off", Off);
    field("level", Level);
  }
};

// Covers the ends of the int32_t range; the minimum is written as -2147483647 - 1 because the
// literal 2147483648 does not fit an int.
TEST(JsonEncode, IntegersAndBooleans) {
  struct Case {
    int32_t count;
    const char* want;
  } cases[] = {{-7, "-7"}, {0, "0"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const Case& c : cases) {
    Envelope<Mixed> e;
    e.Data = {c.count, true, false, 1};
    EXPECT_EQ(Encode(e).body, std::string(R"({"context":{"target_id":"","target_ip":""},"data":{"count":)") +
                                  c.want + R"(,"on":true,"off":false,"level":1}})");
  }
}

// NaN of either sign gives the same message, and the body is cleared so that no partial document
// is returned.
TEST(JsonEncode, NonFiniteFailsWithoutBody) {
  struct Case {
    double x;
    const char* error;
  } cases[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {-std::nan(""), "json: unsupported value: NaN"},
      {HUGE_VAL, "json: unsupported value: +Inf"},
      {-HUGE_VAL, "json: unsupported value: -Inf"},
  };
  for (const Case& c : cases) {
    Envelope<Mixed> record;
    record.Data.Level = c.x;
    Encoded got = Encode(record);
    EXPECT_FALSE(got.ok());
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.body, "");

    Envelope<std::map<std::string, double>> lab;
    // Map order puts b before c, so b's failure is kept and c's later +Inf does not replace it.
    lab.Data = {{"a", 1}, {"b", c.x}, {"c", HUGE_VAL}};  // the first failure is the one reported
    got = Encode(lab);
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.body, "");
  }
}

// Keys come out in byte order whatever order they went in; bytes above 0x7f
// sort after every ASCII byte.
TEST(JsonEncode, MapKeysInByteOrder) {
  // The same entries are inserted forwards and backwards to show that output order comes from the
  // map, not from insertion.
  Envelope<std::map<std::string, double>> a, b;
  const std::pair<const char*, double> entries[] = {
      {"pressure", 2}, {"pHLevel", 7.5}, {"projectileXNoAirResist", 3},
      {"projectileXAirResist", 4}, {"\xc3\xa9t\xc3\xa9", 5}, {"Zeta", 6}, {"_x", 7}};
  for (const auto& [k, v] : entries) a.Data.emplace(k, v);
  for (auto it = std::rbegin(entries); it != std::rend(entries); ++it) b.Data.emplace(it->first, it->second);
  Encoded got = Encode(a);
  ASSERT_TRUE(got.ok());
  // Z (0x5A) sorts before _ (0x5F) and the lowercase keys, and the key starting with byte 0xC3
  // comes last.
  EXPECT_EQ(got.body,
            R"({"context":{"target_id":"","target_ip":""},"data":{"Zeta":6,"_x":7,"pHLevel":7.5,"pressure":2,)"
            R"("projectileXAirResist":4,"projectileXNoAirResist":3,)"
            "\"\xc3\xa9t\xc3\xa9\":5}}");
  EXPECT_EQ(Encode(b).body, got.body);
}

// Context fields and map keys go through the same escaping as string values.
TEST(JsonEncode, KeysAndContextAreEscapedToo) {
  Envelope<std::map<std::string, double>> e;
  e.Context = {"a&b", "<ip>"};
  e.Data = {{"k\"", 1}};
  EXPECT_EQ(Encode(e).body,
            R"({"context":{"target_id":"a\u0026b","target_ip":"\u003cip\u003e"},"data":{"k\"":1}})");
}

}  // namespace
}  // namespace framework
