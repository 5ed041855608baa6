/*
 * Tests KeyDecoder on the bytes a terminal sends. Each table case goes to a fresh decoder in one
 * call. The split-read test feeds pieces one at a time to show that incomplete escape and UTF-8
 * sequences are held until they complete or are flushed.
 */
#include "lineedit/keys.h"

#include <gtest/gtest.h>

namespace lineedit {
namespace {

// Shorthands for the expected key presses.
KeyPress K(Key key) { return {key, 0, {}}; }
KeyPress Ctrl(char c) { return {Key::kCtrl, c, {}}; }
KeyPress Text(std::string t) { return {Key::kText, 0, std::move(t)}; }

TEST(KeyDecoderTest, DecodesCommonSequences) {
  struct Case {
    std::string bytes;
    std::vector<KeyPress> keys;
  } cases[] = {
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {K(Key::kUp), K(Key::kDown), K(Key::kRight), K(Key::kLeft)}},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", {K(Key::kUp), K(Key::kDown), K(Key::kRight), K(Key::kLeft)}},
      {"\x1b[H\x1b[1~\x1b[7~\x1bOH", {K(Key::kHome), K(Key::kHome), K(Key::kHome), K(Key::kHome)}},
      {"\x1b[F\x1b[4~\x1b[8~\x1bOF", {K(Key::kEnd), K(Key::kEnd), K(Key::kEnd), K(Key::kEnd)}},
      {"\x1b[3~", {K(Key::kDelete)}},
      {"\x1b[1;5D\x1b[1;5C", {K(Key::kWordLeft), K(Key::kWordRight)}},
      {"\x1b" "b\x1b" "f\x1b" "d\x1b\x7f", {K(Key::kWordLeft), K(Key::kWordRight), K(Key::kKillWordRight), K(Key::kKillWordLeft)}},
      {"\r\n\t\x7f\x08", {K(Key::kEnter), K(Key::kEnter), K(Key::kTab), K(Key::kBackspace), K(Key::kBackspace)}},
      {"\x1b[Z", {K(Key::kBackTab)}},
      {"\x01\x03\x04\x12\x1a", {Ctrl('a'), Ctrl('c'), Ctrl('d'), Ctrl('r'), Ctrl('z')}},
      {"ab日c\x01x", {Text("ab日c"), Ctrl('a'), Text("x")}},
      {"\x1b[2~\x1b[15~a", {Text("a")}},  // unknown sequences are dropped whole
      {"\xff\x80" "a", {Text("a")}},       // so are invalid bytes
      // overlong, surrogate and beyond U+10FFFF: the lead byte goes, the rest as above
      {"\xe0\x8c\x8b" "a\xed\xa0\x80" "b\xf4\x90\x80\x80" "c", {Text("abc")}},
      {"\x1b\x1b[A", {K(Key::kUp)}},
  };
  for (const auto& c : cases) {
    // A fresh decoder per case, so no bytes held from one case reach the next.
    KeyDecoder d;
    EXPECT_EQ(d.Feed(c.bytes), c.keys) << testing::PrintToString(c.bytes);
    // Every case ends on a complete key, so nothing may stay buffered.
    EXPECT_FALSE(d.pending());
  }
}

TEST(KeyDecoderTest, HoldsSequencesSplitAcrossReads) {
  KeyDecoder d;
  EXPECT_TRUE(d.Feed("\x1b").empty());
  EXPECT_TRUE(d.pending());
  // The CSI parameters still lack a final byte, so the whole sequence stays held.
  EXPECT_TRUE(d.Feed("[1;").empty());
  EXPECT_EQ(d.Feed("5Dx"), (std::vector<KeyPress>{K(Key::kWordLeft), Text("x")}));
  // Two of the three bytes of one character; the next feed completes it.
  EXPECT_TRUE(d.Feed("\xe6\x97").empty());
  EXPECT_EQ(d.Feed("\xa5"), std::vector<KeyPress>{Text("日")});
  EXPECT_TRUE(d.Feed("\x1b").empty());
  // Without the flush, the held Escape and "b" would decode as Alt-B, a word move.
  d.Flush();  // a lone Escape is given up
  EXPECT_EQ(d.Feed("b"), std::vector<KeyPress>{Text("b")});
}

}  // namespace
}  // namespace lineedit
