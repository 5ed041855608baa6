/*
 * Tests Split against a table of lines that covers word breaks, both kinds of quote, escapes,
 * Unicode white space, invalid bytes and an embedded NUL. It then checks both error messages, a
 * line over a megabyte long, and the Trim, EndsInSpace and SplitAtSpace helpers. Every failure
 * message names the line that caused it.
 */
#include "shell/split.h"

#include <gtest/gtest.h>

#include "shell/space.h"

namespace shell {
namespace {

using Words = std::vector<std::string>;

TEST(SplitTest, Words) {
  struct Case {
    std::string line;
    Words words;
  };
  // Lines are std::string so that the last case can hold a NUL byte, built with an explicit length
  // of 5.
  const Case cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"start  -i 5\tsmartcity", {"start", "-i", "5", "smartcity"}},
      {"a\xC2\xA0" "b\xE3\x80\x80" "c\xE2\x80\xA8" "d", {"a", "b", "c", "d"}},  // no-break, ideographic, line sep.
      {"a\xE2\x80\x8B" "b", {"a\xE2\x80\x8B" "b"}},  // zero-width space is not white space
      {"'a \\b \"c'", {"a \\b \"c"}},
      {"\"a \\\" \\\\ \\n\"", {"a \" \\ \\n"}},
      {"a\\ b \\'c\\\"", {"a b", "'c\""}},
      {"pre\"mid dle\"post", {"premid dlepost"}},
      {"x '' \"\" y", {"x", "", "", "y"}},
      {"''\"\"", {""}},
      {"\\\xC3\xA9x", {"\xC3\xA9x"}},            // an escaped multi-byte character stays whole
      {"\xFF\xFE bad", {"\xFF\xFE", "bad"}},      // invalid UTF-8 is kept as it is
      {std::string("a\0b c", 5), {std::string("a\0b", 3), "c"}},
  };
  for (const Case& c : cases) {
    SplitResult result = Split(c.line);
    EXPECT_TRUE(result.ok()) << c.line << ": " << result.error;
    EXPECT_EQ(result.words, c.words) << c.line;
  }
}

TEST(SplitTest, Errors) {
  const std::pair<std::string, std::string> cases[] = {
      {"start \"smartcity", "no closing quotation"},
      {"a 'b", "no closing quotation"},
      {"\"a\\\"", "no closing quotation"},
      {"a \\", "no escaped character"},
      {"\\", "no escaped character"},
  };
  // Only the error text is compared here; the words of a failed split are not checked.
  for (const auto& [line, error] : cases) EXPECT_EQ(Split(line).error, error) << line;
}

TEST(SplitTest, LongLine) {
  // A run of 2^20 non-space bytes followed by " y" must come back as exactly two words, the first
  // with its full length.
  std::string line(1 << 20, 'x');
  line += " y";
  SplitResult result = Split(line);
  ASSERT_EQ(result.words.size(), 2u);
  EXPECT_EQ(result.words[0].size(), std::size_t{1} << 20);
}

TEST(SpaceTest, TrimAndEnds) {
  EXPECT_EQ(Trim(" \t\xE3\x80\x80 a b\r\n"), "a b");
  EXPECT_EQ(Trim(" \xC2\xA0 "), "");
  EXPECT_EQ(Trim("\xFF"), "\xFF");
  EXPECT_TRUE(EndsInSpace("start "));
  EXPECT_TRUE(EndsInSpace("start\xC2\xA0"));
  EXPECT_FALSE(EndsInSpace("start"));
  EXPECT_FALSE(EndsInSpace(""));
  // The unmatched quote stays part of a word here, where Split would fail with "no closing
  // quotation".
  EXPECT_EQ(SplitAtSpace(" a \"b  c "), (Words{"a", "\"b", "c"}));
}

}  // namespace
}  // namespace shell
