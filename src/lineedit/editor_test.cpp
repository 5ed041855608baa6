#include "lineedit/editor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lineedit {

void PrintTo(const Span& span, std::ostream* os) {
  *os << testing::PrintToString(span.text) << (span.attr == Attr::kPlain ? "" : span.attr == Attr::kUnderline ? "/underline" : "/selected");
}

namespace {

/// An editor fed raw key bytes the way the terminal adapter feeds it.
class EditorTest : public testing::Test {
 protected:
  void SetUp() override { editor_.Begin("> "); }

  /// Feeds `bytes`; returns the last action that was not kNone.
  Action Type(std::string_view bytes) {
    Action last = Action::kNone;
    for (const KeyPress& k : decoder_.Feed(bytes)) {
      Action a = editor_.Apply(k);
      if (a != Action::kNone) last = a;
    }
    return last;
  }

  /// The line with a '|' where the cursor is.
  std::string LineWithCursor() const {
    std::string s = editor_.buffer();
    return s.insert(editor_.cursor(), "|");
  }

  /// One screen line as plain text.
  static std::string Text(const std::vector<Span>& line) {
    std::string s;
    for (const Span& span : line) s += span.text;
    return s;
  }

  void UseCommandCompleter() {
    editor_.SetCompleter([](std::string_view before) {
      static const std::vector<std::string> commands = {"clear", "exit", "help", "list-simulators",
                                                        "set-ip", "start", "stop"};
      static const std::vector<std::string> options = {"--help", "-h", "--interval", "-i"};
      size_t space = before.find_last_of(' ');
      std::string_view prefix = space == std::string_view::npos ? before : before.substr(space + 1);
      const auto& words = space == std::string_view::npos ? commands : options;
      std::vector<std::string> out;
      for (const std::string& w : words) {
        if (w.starts_with(prefix)) out.push_back(w + " ");
      }
      return out;
    });
  }

  Editor editor_;
  KeyDecoder decoder_;
};

TEST_F(EditorTest, EditingKeys) {
  struct Case {
    const char* keys;
    const char* expected;  // the line, '|' marking the cursor
  } cases[] = {
      {"abc", "abc|"},
      {"abc\x02", "ab|c"},                      // Ctrl-B
      {"abc\x1b[D\x1b[D\x06", "ab|c"},          // Left, Left, Ctrl-F
      {"abc\x1bOD\x1b[C", "abc|"},              // ESC O D, Right
      {"abc\x01", "|abc"},                      // Ctrl-A
      {"abc\x01\x05", "abc|"},                  // Ctrl-E
      {"abc\x1b[H", "|abc"},                    // Home forms
      {"abc\x1b[1~", "|abc"},
      {"abc\x1b[7~x", "x|abc"},
      {"abc\x01\x1b[F", "abc|"},                // End forms
      {"abc\x01\x1b[4~", "abc|"},
      {"abc\x01\x1b[8~", "abc|"},
      {"abc\x7f", "ab|"},                       // Backspace
      {"abc\x02\x08", "a|c"},                   // Ctrl-H
      {"abc\x01\x04", "|bc"},                   // Ctrl-D under the cursor
      {"abc\x01\x1b[3~", "|bc"},                // Delete
      {"abc\x04", "abc|"},                      // Ctrl-D at the end of a non-empty line
      {"one two three\x1b" "b", "one two |three"},  // Alt-B
      {"one two three\x1b[1;5D\x1b[1;5D", "one |two three"},
      {"one two\x01\x1b" "f", "one| two"},      // Alt-F
      {"one two\x01\x1b[1;5C\x1b[1;5C", "one two|"},
      {"one two\x17", "one |"},                 // Ctrl-W
      {"one two  \x1b\x7f", "one |"},           // Alt-Backspace
      {"one two\x01\x1b" "d", "| two"},         // Alt-D
      {"abc\x02\x02\x0b", "a|"},                // Ctrl-K
      {"abc\x02\x15", "|c"},                    // Ctrl-U
      {"abc\x02\x15\x05\x19", "cab|"},          // Ctrl-U, Ctrl-E, Ctrl-Y
      {"one two\x17\x01\x19", "two|one "},      // a word killed and yanked
      // consecutive kills make one: backward ones go before, forward ones after
      {"one two three\x17\x17\x01\x19", "two three|one "},
      {"abcdef\x02\x02\x02\x15\x0b\x19", "abcdef|"},                 // Ctrl-U, then Ctrl-K
      {"one two three\x01\x1b" "d\x1b" "d\x05\x19", " threeone two|"},  // Alt-D twice
      // any other key ends the run: a move, a yank, typing (a kill of nothing counts as neither)
      {"one two three\x17\x02\x06\x17\x01\x19", "two |one "},
      {"ab cd\x17\x19\x17\x01\x19", "cd|ab "},
      {"x\x17" "abc\x0b\x15\x19", "abc|"},
      {"abc\x14", "acb|"},                      // Ctrl-T at the end swaps the last two
      {"abc\x02\x14", "acb|"},
      {"abc\x01\x14", "|abc"},                  // nothing before the cursor
      {"a\x14", "a|"},
      {"a\xc3\xb1\x7f", "a|"},                  // ñ deleted whole
      {"a日b\x02\x02", "a|日b"},
      {"e\xcc\x81x\x02\x02", "|e\xcc\x81x"},  // e + combining accent is one character
      {"a\xc3\xb1\x14", "\xc3\xb1" "a|"},
      {"日本\x02\x04", "日|"},
  };
  for (const auto& c : cases) {
    editor_.Begin("> ");
    Type(c.keys);
    EXPECT_EQ(LineWithCursor(), c.expected) << testing::PrintToString(std::string(c.keys));
  }
}

TEST_F(EditorTest, KeysThatEndTheLine) {
  struct Case {
    const char* keys;
    Action action;
    const char* line;
  } cases[] = {
      {"list\r", Action::kLine, "list"},
      {"list\n", Action::kLine, "list"},
      {"list\x03", Action::kInterrupt, "list"},
      {"\x04", Action::kEnd, ""},
      {"\x1b[3~", Action::kEnd, ""},
      {"ab\x0c", Action::kClearScreen, "ab"},
      {"ab\x1a", Action::kSuspend, "ab"},
  };
  for (const auto& c : cases) {
    editor_.Begin("> ");
    EXPECT_EQ(Type(c.keys), c.action) << c.keys;
    EXPECT_EQ(editor_.buffer(), c.line);
  }
}

TEST_F(EditorTest, CursorColumnCountsPromptWithoutColoursAndWideCharacters) {
  editor_.Begin("\x1b[33;1mkelvardo> \x1b[0m");
  Type("日x\x02");
  Screen s = editor_.Draw();
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.cursor_column, 12);
}

TEST_F(EditorTest, LineIsCappedAndRefusedKeysChangeNothing) {
  const size_t cap = Editor::kMaxLineBytes;
  auto text = [](size_t n) { return KeyPress{Key::kText, 0, std::string(n, 'a')}; };
  struct Case {
    size_t before;    // bytes already in the line
    KeyPress key;
    Action action;
    size_t after;
  } cases[] = {
      {cap - 3, text(3), Action::kNone, cap},  // up to the cap
      {cap, text(1), Action::kBell, cap},
      {cap - 2, text(3), Action::kBell, cap - 2},  // a paste that does not fit is refused whole
  };
  for (const auto& c : cases) {
    editor_.Begin("> ");
    ASSERT_EQ(editor_.Apply(text(c.before)), Action::kNone);
    editor_.Apply({Key::kCtrl, 'b', {}});
    EXPECT_EQ(editor_.Apply(c.key), c.action) << c.before;
    EXPECT_EQ(editor_.buffer().size(), c.after);
    EXPECT_EQ(editor_.cursor(), c.after - 1) << "the cursor stays put on a refusal";
  }
  // A yank that would not fit is refused too.
  editor_.Begin("> ");
  Type("abcd\x17");
  editor_.Apply(text(cap - 3));
  EXPECT_EQ(Type("\x19"), Action::kBell);
  EXPECT_EQ(editor_.buffer().size(), cap - 3);
}

TEST_F(EditorTest, HistoryRecall) {
  for (const char* line : {"first", "second", "third"}) editor_.AddHistory(line);
  editor_.Begin("> ");
  Type("draft");
  Type("\x1b[A");
  EXPECT_EQ(LineWithCursor(), "third|");
  Type("\x10\x10\x10\x10");  // Ctrl-P past the oldest stays there
  EXPECT_EQ(editor_.buffer(), "first");
  Type("!!");                // edit a recalled entry
  Type("\x0e\x1b[B");        // Ctrl-N, Down
  EXPECT_EQ(editor_.buffer(), "third");
  Type("\x1b[B\x1b[B");      // back to the line being edited, and no further
  EXPECT_EQ(editor_.buffer(), "draft");
  EXPECT_EQ(editor_.history().entries(), (std::deque<std::string>{"first", "second", "third"}));
  Type("\x10\x10\x10");
  EXPECT_EQ(editor_.buffer(), "first!!");  // edits last while this line is read...
  editor_.Begin("> ");
  Type("\x10\x10\x10");
  EXPECT_EQ(editor_.buffer(), "first");    // ...and not beyond it
}

TEST_F(EditorTest, HistoryLimitCountsTheLineBeingEdited) {
  for (size_t i = 0; i < History::kMaxEntries; ++i) editor_.AddHistory("e" + std::to_string(i));
  editor_.Begin("> ");
  for (size_t i = 0; i < History::kMaxEntries + 5; ++i) Type("\x1b[A");
  EXPECT_EQ(editor_.buffer(), "e1");
}

class SearchTest : public EditorTest {
 protected:
  void SetUp() override {
    for (const char* line : {"start smartcity", "list-simulators", "stop SmartCity"}) editor_.AddHistory(line);
    editor_.Begin("> ");
  }
};

TEST_F(SearchTest, FindsCaseInsensitivelyAndUnderlinesTheMatch) {
  Type("\x12smart");
  Screen s = editor_.Draw();
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.lines[0], (std::vector<Span>{{"> ", Attr::kPlain},
                                           {"stop ", Attr::kPlain},
                                           {"Smart", Attr::kUnderline},
                                           {"City", Attr::kPlain}}));
  EXPECT_EQ(Text(s.lines[1]), "bck-i-search: smart");
  EXPECT_EQ(s.cursor_line, 1u);

  Type("\x12");  // next older match
  EXPECT_EQ(Text(editor_.Draw().lines[0]), "> start smartcity");
  Type("\x13");  // forward again
  EXPECT_EQ(Text(editor_.Draw().lines[0]), "> stop SmartCity");
  Type("\x13");  // nothing newer: failing, the last match stays
  EXPECT_EQ(Text(editor_.Draw().lines[1]), "failing fwd-i-search: smart");
  EXPECT_EQ(Text(editor_.Draw().lines[0]), "> stop SmartCity");
}

TEST_F(SearchTest, FailingPatternAndBackspace) {
  Type("\x12listz");
  Screen s = editor_.Draw();
  EXPECT_EQ(Text(s.lines[1]), "failing bck-i-search: listz");
  EXPECT_EQ(Text(s.lines[0]), "> list-simulators");
  Type("\x7f");
  s = editor_.Draw();
  EXPECT_EQ(Text(s.lines[1]), "bck-i-search: list");
  EXPECT_EQ(s.lines[0][1], (Span{"list", Attr::kUnderline}));

  editor_.Begin("> ");
  Type("\x12nothing");
  EXPECT_EQ(Text(editor_.Draw().lines[1]), "failing bck-i-search: nothing");
  EXPECT_EQ(Text(editor_.Draw().lines[0]), "> ");
}

TEST_F(SearchTest, AbandonedSearchRestoresTheLine) {
  for (const char* leave : {"\x07", "\x03"}) {
    editor_.Begin("> ");
    Type("draft\x02");
    EXPECT_EQ(Type(std::string("\x12list") + leave), Action::kNone);
    EXPECT_EQ(LineWithCursor(), "draf|t");
    EXPECT_EQ(editor_.Draw().lines.size(), 1u);
  }
}

TEST_F(SearchTest, EnterRunsTheFoundLine) {
  Type("draft\x12sim");
  EXPECT_EQ(Type("\r"), Action::kLine);
  EXPECT_EQ(editor_.buffer(), "list-simulators");
  Screen s = editor_.Draw();
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(Text(s.lines[0]), "> list-simulators");
}

TEST_F(SearchTest, NewBackwardSearchStartsFromTheNewestEntry) {
  Type("\x12start\x05");  // leaves the history at the oldest entry
  EXPECT_EQ(editor_.buffer(), "start smartcity");
  Type("\x15\x12s");
  EXPECT_EQ(Text(editor_.Draw().lines[0]), "> stop SmartCity");
  EXPECT_EQ(Text(editor_.Draw().lines[1]), "bck-i-search: s");
}

TEST_F(SearchTest, OtherKeysLeaveWithTheFoundLine) {
  Type("\x12sim\x05 -x");
  EXPECT_EQ(LineWithCursor(), "list-simulators -x|");
  EXPECT_EQ(editor_.Draw().lines.size(), 1u);
  Type("\x1b[A");  // history moves on from the found entry
  EXPECT_EQ(editor_.buffer(), "start smartcity");
}

class CompletionTest : public EditorTest {
 protected:
  void SetUp() override {
    UseCommandCompleter();
    editor_.SetWidth(40);
    editor_.Begin("> ");
  }
};

TEST_F(CompletionTest, SingleCandidateCompletesAtOnce) {
  Type("sta\t");
  EXPECT_EQ(LineWithCursor(), "start |");
  Type("xyz\t");  // no candidate: nothing happens
  EXPECT_EQ(LineWithCursor(), "start xyz|");
}

TEST_F(CompletionTest, CommonBeginningIsInsertedThenListed) {
  editor_.SetWidth(80);
  Type("start \t");
  EXPECT_EQ(LineWithCursor(), "start -|");
  EXPECT_EQ(editor_.Draw().lines.size(), 1u);
  Type("\t");
  Screen s = editor_.Draw();
  EXPECT_EQ(LineWithCursor(), "start -|");
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(Text(s.lines[1]), "--help      -h          --interval  -i");
  EXPECT_EQ(s.cursor_line, 0u);
}

TEST_F(CompletionTest, ListingIsLaidOutInColumns) {
  Type("\t");
  Screen s = editor_.Draw();
  ASSERT_EQ(s.lines.size(), 5u);  // seven names, two columns of 17 in 40
  EXPECT_EQ(Text(s.lines[1]), "clear            exit");
  EXPECT_EQ(Text(s.lines[4]), "stop");
  Type("x");  // any other key leaves the listing and acts as usual
  EXPECT_EQ(editor_.Draw().lines.size(), 1u);
  EXPECT_EQ(LineWithCursor(), "x|");
}

TEST_F(CompletionTest, SelectionMovesAndIsTaken) {
  Type("st\t\t");
  Screen s = editor_.Draw();
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.lines[1][0], (Span{"start", Attr::kSelected}));
  Type("\t");
  EXPECT_EQ(editor_.Draw().lines[1].back(), (Span{"stop", Attr::kSelected}));
  Type("\x1b[C");  // Right wraps round
  EXPECT_EQ(editor_.Draw().lines[1][0], (Span{"start", Attr::kSelected}));
  Type("\x1b[D");
  EXPECT_EQ(Type("\r"), Action::kNone);  // Enter takes the candidate, not the line
  EXPECT_EQ(LineWithCursor(), "stop |");
  EXPECT_EQ(editor_.Draw().lines.size(), 1u);
}

TEST_F(CompletionTest, ShiftTabMovesBackwards) {
  struct Case {
    const char* keys;
    const char* line;  // after Enter takes the selection
  } cases[] = {
      {"\t\x1b[Z\r", "stop |"},          // from the listing to the last candidate
      {"\t\t\x1b[Z\r", "stop |"},        // from the first round to the last
      {"\t\t\t\t\x1b[Z\r", "exit |"},
      {"sta\x1b[Z", "sta|"},              // while editing it does nothing
  };
  for (const auto& c : cases) {
    editor_.Begin("> ");
    Type(c.keys);
    EXPECT_EQ(LineWithCursor(), c.line) << testing::PrintToString(std::string(c.keys));
  }
}

TEST_F(CompletionTest, ArrowKeysMoveByRowsInTheSelection) {
  Type("\t\t\x1b[B\x1b[B");
  EXPECT_EQ(editor_.Draw().lines[3][0], (Span{"set-ip", Attr::kSelected}));
  Type("\x1b[A\x1b[A\x1b[A");  // up from the top row wraps to the bottom of the column
  EXPECT_EQ(editor_.Draw().lines[4][0], (Span{"stop", Attr::kSelected}));
}

TEST_F(CompletionTest, CtrlGAndCtrlCOnlyLeaveTheListOrSelection) {
  for (const char* keys : {"st\t\x07", "st\t\x03", "st\t\t\x07", "st\t\t\x03"}) {
    editor_.Begin("> ");
    EXPECT_EQ(Type(keys), Action::kNone) << keys;
    EXPECT_EQ(LineWithCursor(), "st|");
    EXPECT_EQ(editor_.Draw().lines.size(), 1u);
  }
}

TEST_F(CompletionTest, CompletesTheWordBeforeTheCursorOnly) {
  Type("sta smartcity\x1b[1;5D\x02\t");
  EXPECT_EQ(LineWithCursor(), "start | smartcity");
}

}  // namespace
}  // namespace lineedit
