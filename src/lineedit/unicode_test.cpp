/*
 * Checks the unicode helpers on small fixed strings: column widths of wide, combining and coloured
 * text, cluster boundaries forward and back, and case-insensitive matches reported as byte spans
 * of the searched text.
 */
#include "lineedit/unicode.h"

#include <gtest/gtest.h>

namespace lineedit {
namespace {

TEST(UnicodeTest, WidthsCountWideCharactersTwiceAndSkipColourSequences) {
  EXPECT_EQ(ColumnWidth("abc"), 3);
  EXPECT_EQ(ColumnWidth("日本"), 4);
  EXPECT_EQ(ColumnWidth("e\xcc\x81"), 1);  // e + combining acute
  // Only "kelvardo> " counts, at 10 columns.
  EXPECT_EQ(VisibleWidth("\x1b[33;1mkelvardo> \x1b[0m"), 10);
  EXPECT_EQ(VisibleWidth("\x1b[0m日\x1b[4m"), 2);
}

TEST(UnicodeTest, CharacterBoundariesKeepClustersWhole) {
  // Layout: a at 0, ñ at 1–2, e plus acute at 3–5, 日 at 6–8.
  std::string s = "a\xc3\xb1" "e\xcc\x81" "日";  // a ñ é(combining) 日
  EXPECT_EQ(NextCharEnd(s, 0), 1u);
  EXPECT_EQ(NextCharEnd(s, 1), 3u);
  EXPECT_EQ(NextCharEnd(s, 3), 6u);
  EXPECT_EQ(NextCharEnd(s, 6), 9u);
  EXPECT_EQ(PrevCharStart(s, 9), 6u);
  EXPECT_EQ(PrevCharStart(s, 6), 3u);
  EXPECT_EQ(PrevCharStart(s, 1), 0u);
  EXPECT_EQ(NextCharEnd("\xff" "a", 0), 1u);  // an invalid byte is a character of its own
}

TEST(UnicodeTest, FindIgnoringCaseReportsBytesOfTheOriginal) {
  auto m = FindIgnoringCase("Start SmartCity", "CITY");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->pos, 11u);
  EXPECT_EQ(m->len, 4u);
  // Ä takes two bytes, so "ÄBC " fills bytes 0–4; from 1 skips the Ä, and the match is ä at 5 with
  // b, 3 bytes.
  m = FindIgnoringCase("ÄBC äbc", "äb", 1);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->pos, 5u);
  // A needle longer than hay leaves the search loop with no start to try.
  EXPECT_FALSE(FindIgnoringCase("abc", "abcd").has_value());
}

}  // namespace
}  // namespace lineedit
