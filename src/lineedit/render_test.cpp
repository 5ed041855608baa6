#include "lineedit/render.h"

#include <gtest/gtest.h>

namespace lineedit {
namespace {

Screen Input(std::string prompt, std::string text, int cursor_column) {
  Screen s;
  s.lines.push_back({{std::move(prompt), Attr::kPlain}, {std::move(text), Attr::kPlain}});
  s.cursor_column = cursor_column;
  return s;
}

TEST(RendererTest, FirstDrawWritesOnlyThePromptAndText) {
  Renderer r;
  EXPECT_EQ(r.Draw(Input("\x1b[33;1mkelvardo> \x1b[0m", "", 10), 80), "\x1b[33;1mkelvardo> \x1b[0m");
}

TEST(RendererTest, TypingAtTheEndWritesOnlyTheNewText) {
  Renderer r;
  r.Draw(Input("> ", "ab", 4), 80);
  EXPECT_EQ(r.Draw(Input("> ", "abc", 5), 80), "c");
  // Moving over unchanged rows only moves the cursor; a change redraws from the first row.
  EXPECT_EQ(r.Draw(Input("> ", "abc", 3), 80), "\r\x1b[3C");
  EXPECT_EQ(r.Draw(Input("> ", "abc", 3), 80), "");
  EXPECT_EQ(r.Draw(Input("> ", "xbc", 3), 80), "\r\x1b[J> xbc\r\x1b[3C");
}

TEST(RendererTest, WrapsAtTheWidthWithExplicitRowEnds) {
  struct Case {
    std::string text;
    int cursor;
    std::string expected;
  } cases[] = {
      {"abcdefghijkl", 14, "> abcdefgh\r\nijkl"},
      {"abcdefgh", 10, "> abcdefgh\r\n"},                 // a full row puts the cursor on the next
      {"abcdefgh", 9, "> abcdefgh\r\x1b[9C"},
      {"abcdefghij", 3, "> abcdefgh\r\nij\x1b[1A\r\x1b[3C"},
      {"abcdefg日x", 12, "> abcdefg\r\n日x"},          // a wide character that does not fit moves down
      {"abcdefg日x", 11, "> abcdefg\r\n日x\r\x1b[2C"},
      {"abcdefg日x", 9, "> abcdefg\r\n日x\r"},
  };
  for (const auto& c : cases) {
    Renderer r;
    EXPECT_EQ(r.Draw(Input("> ", c.text, c.cursor), 10), c.expected) << c.text << " " << c.cursor;
  }
}

TEST(RendererTest, RedrawStartsFromTheFirstRowAndClearsBelow) {
  Renderer r;
  Screen s = Input("> ", "abc", 5);
  s.lines.push_back({{"bck-i-search: ", Attr::kPlain}, {"x", Attr::kPlain}});
  s.cursor_line = 1;
  s.cursor_column = 15;
  r.Draw(s, 80);
  EXPECT_EQ(r.MoveBelow(), "\r\n");
  EXPECT_EQ(r.Draw(Input("> ", "abc", 5), 80), "\x1b[1A\r\x1b[J> abc");
  r.Reset();
  EXPECT_EQ(r.Draw(Input("> ", "abc", 5), 80), "> abc");
}

TEST(RendererTest, CursorMovesBetweenWrappedRows) {
  Renderer r;
  r.Draw(Input("> ", "abcdefghij", 12), 10);
  EXPECT_EQ(r.Draw(Input("> ", "abcdefghij", 3), 10), "\x1b[1A\r\x1b[3C");
  EXPECT_EQ(r.Draw(Input("> ", "abcdefghij", 11), 10), "\x1b[1B\r\x1b[1C");
}

TEST(RendererTest, AttributesAreOpenedAndClosedPerRow) {
  Renderer r;
  Screen s;
  s.lines.push_back({{"> ", Attr::kPlain}, {"ab", Attr::kUnderline}, {"cd", Attr::kSelected}});
  s.cursor_column = 2;
  EXPECT_EQ(r.Draw(s, 3), "> \x1b[4ma\x1b[0m\r\n\x1b[4mb\x1b[0m\x1b[30;47mcd\x1b[0m\x1b[1A\r\x1b[2C");
  r.Reset();
  s.cursor_column = 6;
  s.cursor_line = 0;
  EXPECT_EQ(r.Draw(s, 80), "> \x1b[4mab\x1b[0m\x1b[30;47mcd\x1b[0m");
}

}  // namespace
}  // namespace lineedit
