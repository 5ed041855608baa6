/*
 * Tests header checking and setting. A table lists name and value pairs that are accepted or
 * refused. Another test checks that refusal texts repeat neither the value nor a name that may
 * hold one. A last test covers how SetHeader replaces entries by name and removes them on an empty
 * value.
 */
#include "framework/header.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(CheckHeader, TakesTokensAndPlainValuesOnly) {
  struct Case {
    std::string name;
    std::string value;
    bool ok;
  };
  const Case cases[] = {
      {"Authorization", "Bearer s3cret", true},
      {"X-API-Key", "k\tv", true},  // a tab is allowed inside a value
      {"x_custom.1~", "", true},
      {"", "v", false},
      {"Bad Name", "v", false},
      {"Bad:Name", "v", false},
      {"N\xc3\xa4me", "v", false},  // not ASCII
      {"host", "example", false},   // set by the program, in any case
      {"Content-Length", "1", false},
      {"Transfer-Encoding", "chunked", false},
      {"Content-Type", "text/plain", false},
      {"X-Token", "a\r\nX-Evil: 1", false},
      {"X-Token", "a\nb", false},
      {"X-Token", std::string("a\0b", 3), false},
      {"X-Token", "a\x7f", false},
  };
  for (const Case& c : cases) {
    // An empty result means the pair may be sent; the name is printed so that a failing case can
    // be found.
    EXPECT_EQ(!CheckHeader(c.name, c.value).has_value(), c.ok) << c.name;
  }
}

TEST(CheckHeader, NeverQuotesTheValue) {
  auto why = CheckHeader("X-Token", "s3cret\nmore");
  ASSERT_TRUE(why.has_value());
  EXPECT_EQ(why->find("s3cret"), std::string::npos) << *why;
  // Nor a name that may be a value typed in the wrong place.
  why = CheckHeader("Bearer s3cret", "Authorization");
  ASSERT_TRUE(why.has_value());
  EXPECT_EQ(why->find("s3cret"), std::string::npos) << *why;
}

TEST(SetHeader, ReplacesByNameInAnyCaseAndRemovesOnEmpty) {
  ExtraHeaders headers;
  SetHeader(headers, "Authorization", "Bearer a");
  SetHeader(headers, "X-API-Key", "k");
  SetHeader(headers, "authorization", "Bearer b");
  // The entry keeps its first position but takes the later, lowercase spelling.
  EXPECT_EQ(headers, (ExtraHeaders{{"authorization", "Bearer b"}, {"X-API-Key", "k"}}));
  SetHeader(headers, "AUTHORIZATION", "");
  // Removing a name that is absent must leave the list unchanged.
  SetHeader(headers, "X-Unknown", "");
  EXPECT_EQ(headers, (ExtraHeaders{{"X-API-Key", "k"}}));
}

}  // namespace
}  // namespace framework
