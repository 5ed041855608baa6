#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lineedit/history.h"
#include "lineedit/keys.h"
#include "lineedit/terminal.h"
#include "lineedit/unicode.h"

namespace lineedit {

/// How a piece of the screen is shown.
enum class Attr { kPlain, kUnderline, kSelected };

/// A piece of text with one attribute. Plain text may carry its own
/// attribute sequences (a coloured prompt); they take no columns.
struct Span {
  std::string text;
  Attr attr = Attr::kPlain;

  bool operator==(const Span&) const = default;
};

/// What the editor wants on the terminal: logical lines (wrapped by the
/// renderer), the first holding the prompt and the input, and where the
/// cursor stands.
struct Screen {
  std::vector<std::vector<Span>> lines;
  size_t cursor_line = 0;
  int cursor_column = 0;  // columns from the start of the logical line
};

/// What a key press means to the caller.
enum class Action {
  kNone,         // redraw
  kLine,         // a line was accepted: line()
  kInterrupt,    // Ctrl-C: the line is dropped
  kEnd,          // Ctrl-D or Delete on an empty line
  kClearScreen,  // Ctrl-L: cursor home, then redraw
  kSuspend,      // Ctrl-Z: hand the terminal back and stop the process
  kBell,         // the key was refused and changed nothing: ring the bell
};

/// The editing state of one input line and the history behind it, driven
/// by key presses and free of any terminal.
class Editor {
 public:
  /// The longest line, in bytes: text that would grow the line (or the
  /// search pattern) past it is refused whole.
  static constexpr size_t kMaxLineBytes = 1 << 20;

  void SetCompleter(Completer completer) { completer_ = std::move(completer); }
  void AddHistory(std::string_view line) { history_.Add(line); }
  const History& history() const { return history_; }

  /// Terminal columns, used to lay out completion candidates.
  void SetWidth(int columns) { width_ = columns > 0 ? columns : 80; }

  /// Starts a fresh, empty line after `prompt`.
  void Begin(std::string_view prompt);

  Action Apply(const KeyPress& key);

  /// The text of the line being edited (the accepted line after kLine).
  const std::string& buffer() const { return buffer_; }
  /// Byte offset of the cursor in buffer().
  size_t cursor() const { return cursor_; }

  Screen Draw() const;

 private:
  enum class Mode { kEditing, kSearching, kListing, kSelecting, kDone };

  struct Search {
    bool backward = true;
    std::string pattern;
    bool found = false;    // index/match name an entry that matched
    bool failing = false;  // the current pattern matches nothing
    size_t index = 0;
    Match match;
    std::string saved_line;
    size_t saved_cursor = 0;
    size_t saved_pos = 0;
  };

  struct Completion {
    std::vector<std::string> candidates;
    size_t prefix_len = 0;
    size_t selected = 0;
  };

  Action ApplyEditing(const KeyPress& key);
  Action ApplyCtrl(char c);
  Action ApplySearch(const KeyPress& key);
  Action ApplyCompletion(const KeyPress& key);
  Action Finish(Action action);

  Action Dispatch(const KeyPress& key);
  /// Inserts `text` at the cursor, or returns false when it would not fit.
  bool Insert(std::string_view text);
  void Erase(size_t from, size_t to);
  /// Cuts [from, to) into the kill text; consecutive kills join into one.
  void Kill(size_t from, size_t to);
  void Transpose();
  size_t WordLeft() const;
  size_t WordRight() const;
  void Recall(int step);

  void StartSearch(bool backward);
  void SearchFrom(size_t start, bool inclusive);
  void LeaveSearch(bool keep_found);

  Action Complete();
  Action TakeCandidate(const std::string& candidate);
  int CandidateColumns() const;
  void DrawCandidates(Screen& screen) const;

  std::string prompt_;
  std::string buffer_;
  size_t cursor_ = 0;
  std::string killed_;
  bool kill_run_ = false;     // the previous key killed: a kill now joins its text
  bool killed_by_key_ = false;  // the key being applied killed
  int width_ = 80;
  Mode mode_ = Mode::kEditing;

  History history_;
  std::vector<std::string> recall_;  // this line's copies: recent entries, then the line itself
  size_t recall_pos_ = 0;

  Completer completer_;
  Search search_;
  Completion completion_;
};

}  // namespace lineedit
