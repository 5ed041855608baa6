/*
 * Tests for Renderer. Each case builds a Screen, draws it at a width and sometimes a height, and
 * then does one of two things: it compares the exact bytes returned, or it feeds them into a
 * TestScreen and checks the visible rows and cursor. Draws on one Renderer depend on order,
 * because each is compared with the layout drawn before it, and Reset makes the next draw start
 * afresh with an erase.
 */
#include "lineedit/render.h"

#include <gtest/gtest.h>

#include "lineedit/keys.h"
#include "lineedit/screen_testing.h"

namespace lineedit {
namespace {

// The cursor column counts from the start of the prompt, so with "> " column 2 is the first
// character of text.
Screen Input(std::string prompt, std::string text, int cursor_column) {
  Screen s;
  s.lines.push_back({{std::move(prompt), Attr::kPlain}, {std::move(text), Attr::kPlain}});
  s.cursor_column = cursor_column;
  return s;
}

TEST(RendererTest, FirstDrawErasesBelowThenWritesThePromptAndText) {
  Renderer r;
  // Colour sequences take no columns: cursor column 10 is the width of the visible "kelvardo> ",
  // so no cursor move follows.
  EXPECT_EQ(r.Draw(Input("\x1b[33;1mkelvardo> \x1b[0m", "", 10), 80), "\x1b[J\x1b[33;1mkelvardo> \x1b[0m");
}

TEST(RendererTest, TypingAtTheEndWritesOnlyTheNewText) {
  Renderer r;
  r.Draw(Input("> ", "ab", 4), 80);
  // The rows match the last draw except for appended text, and the cursor ends after it, so only
  // the new character is sent.
  EXPECT_EQ(r.Draw(Input("> ", "abc", 5), 80), "c");
  // Moving over unchanged rows only moves the cursor; a change redraws from the first row.
  EXPECT_EQ(r.Draw(Input("> ", "abc", 3), 80), "\r\x1b[3C");
  EXPECT_EQ(r.Draw(Input("> ", "abc", 3), 80), "");
  // A changed row forces a full redraw: CR, erase, the row, then CR and three columns right to put
  // the cursor back.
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
  // At width 10, "> " plus 8 characters fills the first row. In the first case the cursor at 14
  // lands at column 4 of the second row, just after "ijkl".
  for (const auto& c : cases) {
    Renderer r;
    EXPECT_EQ(r.Draw(Input("> ", c.text, c.cursor), 10), "\x1b[J" + c.expected) << c.text << " " << c.cursor;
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
  // The last layout had the cursor on its second row, so the draw climbs one row and erases the
  // search line before writing.
  EXPECT_EQ(r.Draw(Input("> ", "abc", 5), 80), "\x1b[1A\r\x1b[J> abc");
  r.Reset();
  EXPECT_EQ(r.Draw(Input("> ", "abc", 5), 80), "\x1b[J> abc");
}

TEST(RendererTest, CursorMovesBetweenWrappedRows) {
  Renderer r;
  // "> abcdefgh" and "ij" make two rows; cursor 3 is row one, column 3, and cursor 11 is row two,
  // column 1.
  r.Draw(Input("> ", "abcdefghij", 12), 10);
  EXPECT_EQ(r.Draw(Input("> ", "abcdefghij", 3), 10), "\x1b[1A\r\x1b[3C");
  EXPECT_EQ(r.Draw(Input("> ", "abcdefghij", 11), 10), "\x1b[1B\r\x1b[1C");
}

TEST(RendererTest, AttributesAreOpenedAndClosedPerRow) {
  Renderer r;
  Screen s;
  s.lines.push_back({{"> ", Attr::kPlain}, {"ab", Attr::kUnderline}, {"cd", Attr::kSelected}});
  s.cursor_column = 2;
  // At width 3, "> a" fills the first row, so the underline is closed before CR LF and reopened on
  // the next row.
  EXPECT_EQ(r.Draw(s, 3), "\x1b[J> \x1b[4ma\x1b[0m\r\n\x1b[4mb\x1b[0m\x1b[30;47mcd\x1b[0m\x1b[1A\r\x1b[2C");
  r.Reset();
  s.cursor_column = 6;
  s.cursor_line = 0;
  EXPECT_EQ(r.Draw(s, 80), "\x1b[J> \x1b[4mab\x1b[0m\x1b[30;47mcd\x1b[0m");
}

TEST(RendererTest, PromptDrawnOverOldTextShowsNoLeftovers) {
  TestScreen screen(20, 4);
  // Old text stays on the first two rows with the cursor home; the first draw's erase must clear
  // it.
  screen.Feed("kelvardo> stopped\r\nsmartcity stopped\r\n\x1b[H");  // then `clear` sent the cursor home
  Renderer r;
  screen.Feed(r.Draw(Input("kelvardo> ", "", 10), 20));
  screen.Feed(r.Draw(Input("kelvardo> ", "s", 11), 20));
  EXPECT_EQ(screen.Text(), "kelvardo> s\n");
}

TEST(RendererTest, ResizeRedrawsTheWrappedLineOnce) {
  std::string text;
  while (text.size() < 175) text += std::to_string(text.size() % 10);
  const Screen line = Input("> ", text, 177);
  // At width 60, 2 + 175 columns wrap after 58, then 60 characters, leaving 57. The cursor at 177
  // falls at 177 % 60 = 57 on the third row.
  const std::string wrapped = "> " + text.substr(0, 58) + "\n" + text.substr(58, 60) + "\n" + text.substr(118) + "\n";
  for (bool rewrap : {true, false}) {
    TestScreen screen(100, 8);
    screen.Feed("earlier\r\n");
    Renderer r;
    screen.Feed(r.Draw(line, 100, 8));
    screen.Resize(60, 8, rewrap);
    screen.Feed(r.Repaint(line, 60, 8));
    // A terminal that does not re-wrap may lose a row above: the editor cannot tell which it is.
    EXPECT_EQ(screen.Text(), (rewrap ? "earlier\n" : "") + wrapped) << "re-wrapping terminal: " << rewrap;
    EXPECT_EQ(screen.column(), 57);
  }
}

TEST(RendererTest, LineTallerThanTheScreenKeepsTheCursorRowShown) {
  // 62 columns at 10 wide make 7 rows on a screen of 4.
  const std::string line = "abcdefghijABCDEFGHIJabcdefghijABCDEFGHIJabcdefghijABCDEFGHIJ";
  struct Case {
    std::string keys;
    std::string cursor_row;  // the text of the row the cursor is on
    int column;
  } cases[] = {
      {"\x01", "> abcdefgh", 2},
      {"\x01X", "> Xabcdefg", 3},
      {"\x01X\x05", "HIJ", 3},
      {"\x01\x1b[1;5C", "ij BCDEFGH", 2},  // a word right: to the space on the fourth row
      {"\x01 \x05\x01Y", "> Y abcdef", 3},
  };
  for (const auto& c : cases) {
    Editor editor;
    editor.Begin("> ");
    TestScreen screen(10, 4);
    Renderer r;
    KeyDecoder decoder;
    // The character at index 30 is replaced by a space. Every key is drawn at once, so the window
    // must follow the cursor through seven rows on four.
    std::string keys = line.substr(0, 30) + " " + line.substr(31) + c.keys;
    for (const KeyPress& key : decoder.Feed(keys)) {
      editor.Apply(key);
      screen.Feed(r.Draw(editor.Draw(), 10, 4));
    }
    // This check passes only if the window drew the row that the screen's cursor stands on.
    EXPECT_EQ(screen.Rows()[static_cast<size_t>(screen.row())], c.cursor_row) << testing::PrintToString(c.keys);
    EXPECT_EQ(screen.column(), c.column) << testing::PrintToString(c.keys);
  }
}

}  // namespace
}  // namespace lineedit
