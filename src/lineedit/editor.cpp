/*
 * Edits one input line as a state machine. Begin resets it, Apply feeds it key presses, and
 * Dispatch routes each key by mode_: plain editing, incremental search, completion listing or
 * selecting, or done. Begin copies the newest history entries into recall_ and adds one empty slot
 * for the new line. Recall and search move through these copies and store edits back into them,
 * never into history_. Consecutive kills gather into killed_ for Ctrl-Y. Tab asks completer_ for
 * candidates for the text before the cursor, and Draw turns the current mode's state into a
 * Screen.
 */
#include "lineedit/editor.h"

#include <algorithm>

namespace lineedit {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

/// The candidate as listed: without the space that follows it on insertion.
std::string_view Shown(std::string_view candidate) {
  while (!candidate.empty() && IsSpace(candidate.back())) candidate.remove_suffix(1);
  return candidate;
}

/// The longest beginning all candidates share, cut at a character boundary.
size_t CommonPrefixLength(const std::vector<std::string>& candidates) {
  const std::string& first = candidates.front();
  size_t len = first.size();
  for (const std::string& c : candidates) {
    size_t i = 0;
    while (i < len && i < c.size() && c[i] == first[i]) ++i;
    len = i;
  }
  while (len > 0 && len < first.size() && (static_cast<unsigned char>(first[len]) & 0xc0) == 0x80) --len;
  return len;
}

}  // namespace

void Editor::Begin(std::string_view prompt) {
  prompt_ = prompt;
  buffer_.clear();
  cursor_ = 0;
  mode_ = Mode::kEditing;
  kill_run_ = false;
  const auto& entries = history_.entries();
  // At most kMaxEntries - 1 entries are kept, so recall_ with the new line's slot never holds more
  // than kMaxEntries.
  size_t keep = std::min(entries.size(), History::kMaxEntries - 1);
  recall_.assign(entries.end() - static_cast<std::ptrdiff_t>(keep), entries.end());
  recall_.emplace_back();
  recall_pos_ = recall_.size() - 1;
}

Action Editor::Apply(const KeyPress& key) {
  // killed_by_key_ starts false for every key, so kill_run_ stays true only while key after key
  // kills. Any other key, Ctrl-Y included, makes the next kill replace killed_.
  killed_by_key_ = false;
  Action action = Dispatch(key);
  kill_run_ = killed_by_key_;
  return action;
}

Action Editor::Dispatch(const KeyPress& key) {
  switch (mode_) {
    case Mode::kSearching: return ApplySearch(key);
    case Mode::kListing:
    case Mode::kSelecting: return ApplyCompletion(key);
    case Mode::kDone: return Action::kNone;
    case Mode::kEditing: break;
  }
  return ApplyEditing(key);
}

Action Editor::ApplyEditing(const KeyPress& key) {
  switch (key.key) {
    case Key::kText: return Insert(key.text) ? Action::kNone : Action::kBell;
    case Key::kCtrl: return ApplyCtrl(key.ctrl);
    case Key::kEnter: return Finish(Action::kLine);
    case Key::kTab: return Complete();
    // BackTab does nothing while editing; it only means something in completion.
    case Key::kBackTab: break;
    case Key::kBackspace:
      if (cursor_ > 0) Erase(PrevCharStart(buffer_, cursor_), cursor_);
      break;
    case Key::kDelete: return ApplyCtrl('d');
    case Key::kLeft: return ApplyCtrl('b');
    case Key::kRight: return ApplyCtrl('f');
    case Key::kUp: Recall(-1); break;
    case Key::kDown: Recall(1); break;
    case Key::kHome: cursor_ = 0; break;
    case Key::kEnd: cursor_ = buffer_.size(); break;
    case Key::kWordLeft: cursor_ = WordLeft(); break;
    case Key::kWordRight: cursor_ = WordRight(); break;
    case Key::kKillWordLeft: Kill(WordLeft(), cursor_); break;
    case Key::kKillWordRight: Kill(cursor_, WordRight()); break;
  }
  return Action::kNone;
}

Action Editor::ApplyCtrl(char c) {
  switch (c) {
    case 'a': cursor_ = 0; break;
    case 'b': cursor_ = PrevCharStart(buffer_, cursor_); break;
    case 'c': return Finish(Action::kInterrupt);
    case 'd':
      // Ctrl-D ends input only on an empty line; otherwise it deletes the character under the
      // cursor, and at the end of the line it does nothing.
      if (buffer_.empty()) return Finish(Action::kEnd);
      if (cursor_ < buffer_.size()) Erase(cursor_, NextCharEnd(buffer_, cursor_));
      break;
    case 'e': cursor_ = buffer_.size(); break;
    case 'f': cursor_ = NextCharEnd(buffer_, cursor_); break;
    case 'k': Kill(cursor_, buffer_.size()); break;
    case 'l': return Action::kClearScreen;
    case 'n': Recall(1); break;
    case 'p': Recall(-1); break;
    case 'r': StartSearch(true); break;
    case 's': StartSearch(false); break;
    case 't': Transpose(); break;
    case 'u': Kill(0, cursor_); break;
    case 'w': Kill(WordLeft(), cursor_); break;
    case 'y': return Insert(killed_) ? Action::kNone : Action::kBell;
    case 'z': return Action::kSuspend;
    default: break;
  }
  return Action::kNone;
}

Action Editor::Finish(Action action) {
  mode_ = Mode::kDone;
  // The cursor moves to the end, so the finished line is drawn with the cursor after it.
  cursor_ = buffer_.size();
  return action;
}

bool Editor::Insert(std::string_view text) {
  // Compares against the room left instead of summing the sizes; a paste that does not fit is
  // refused whole, with a bell.
  if (text.size() > kMaxLineBytes - buffer_.size()) return false;
  buffer_.insert(cursor_, text);
  cursor_ += text.size();
  return true;
}

void Editor::Erase(size_t from, size_t to) {
  buffer_.erase(from, to - from);
  cursor_ = from;
}

void Editor::Kill(size_t from, size_t to) {
  // A kill of nothing neither starts a run nor ends one.
  killed_by_key_ = kill_run_;
  if (from >= to) return;
  std::string cut = buffer_.substr(from, to - from);
  if (!kill_run_) {
    killed_ = std::move(cut);
  } else if (to == cursor_ && from < cursor_) {
    killed_.insert(0, cut);  // killed backwards: the text stands before the earlier kill
  } else {
    // Forward kills (Ctrl-K, kill word right) start at the cursor and are appended after the
    // earlier kill.
    killed_ += cut;
  }
  killed_by_key_ = true;
  Erase(from, to);
}

void Editor::Transpose() {
  if (cursor_ == 0) return;
  // At the end of the line, the two characters before the cursor are swapped: "abc" becomes "acb".
  // Elsewhere, the characters on either side of the cursor are swapped and the cursor moves past
  // both: "abc" with the cursor at 1 becomes "bac" with the cursor at 2.
  size_t mid = cursor_ == buffer_.size() ? PrevCharStart(buffer_, cursor_) : cursor_;
  // A line of one character, with the cursor at its end, has nothing to swap.
  if (mid == 0) return;
  size_t start = PrevCharStart(buffer_, mid);
  size_t end = NextCharEnd(buffer_, mid);
  std::string swapped = buffer_.substr(mid, end - mid) + buffer_.substr(start, mid - start);
  buffer_.replace(start, end - start, swapped);
  cursor_ = end;
}

size_t Editor::WordLeft() const {
  size_t pos = cursor_;
  while (pos > 0 && IsSpace(buffer_[pos - 1])) --pos;
  while (pos > 0 && !IsSpace(buffer_[pos - 1])) --pos;
  return pos;
}

size_t Editor::WordRight() const {
  size_t pos = cursor_;
  while (pos < buffer_.size() && IsSpace(buffer_[pos])) ++pos;
  while (pos < buffer_.size() && !IsSpace(buffer_[pos])) ++pos;
  return pos;
}

void Editor::Recall(int step) {
  // Stops at the oldest kept entry and at the new line's slot.
  if (step < 0 && recall_pos_ == 0) return;
  if (step > 0 && recall_pos_ + 1 >= recall_.size()) return;
  // The edited text is saved into the slot it came from, so moving back shows the edit and the new
  // line is not lost.
  recall_[recall_pos_] = buffer_;
  recall_pos_ = step < 0 ? recall_pos_ - 1 : recall_pos_ + 1;
  buffer_ = recall_[recall_pos_];
  cursor_ = buffer_.size();
}

// ---- incremental search ----

void Editor::StartSearch(bool backward) {
  // Stores the current text in its slot, so it can still be recalled after the search leaves
  // recall_pos_ on a found entry.
  recall_[recall_pos_] = buffer_;
  search_ = Search{};
  search_.backward = backward;
  search_.saved_line = buffer_;
  search_.saved_cursor = cursor_;
  search_.saved_pos = recall_pos_;
  mode_ = Mode::kSearching;
}

void Editor::SearchFrom(size_t start, bool inclusive) {
  // The line being edited (the last copy) is not searched.
  const size_t searchable = recall_.size() - 1;
  auto matches = [&](size_t i) {
    auto m = FindIgnoringCase(recall_[i], search_.pattern);
    if (!m) return false;
    search_.index = i;
    search_.match = *m;
    return true;
  };
  bool found = false;
  if (search_.backward) {
    // The loop tests i - 1, so starting at start + 1 tests start itself first. For example, with 3
    // entries, searchable is 3; a first search starts at 3 with inclusive false and tests entries
    // 2, 1, 0.
    size_t i = inclusive ? start + 1 : start;
    if (i > searchable) i = searchable;
    while (i > 0 && !(found = matches(i - 1))) --i;
  } else {
    // A forward search without a hit yet starts at saved_pos + 1, just after the entry shown when
    // the search began.
    for (size_t i = inclusive ? start : start + 1; i < searchable && !found; ++i) found = matches(i);
  }
  // found is never cleared by a miss, so index and match keep the last hit while the status shows
  // "failing".
  if (found) search_.found = true;
  search_.failing = !found;
}

void Editor::LeaveSearch(bool keep_found) {
  mode_ = Mode::kEditing;
  if (keep_found && search_.found) {
    recall_pos_ = search_.index;
    buffer_ = recall_[search_.index];
    cursor_ = search_.match.pos;
    return;
  }
  recall_pos_ = search_.saved_pos;
  buffer_ = search_.saved_line;
  cursor_ = search_.saved_cursor;
}

Action Editor::ApplySearch(const KeyPress& key) {
  Search& s = search_;
  // Until something matches, a backward search starts from the newest entry
  // and a forward one from where the history stood.
  auto again = [&](bool inclusive) {
    // Searching inclusively from the current hit keeps that same entry while a longer pattern
    // still matches in it.
    if (s.found) SearchFrom(s.index, inclusive);
    else SearchFrom(s.backward ? recall_.size() - 1 : s.saved_pos, false);
  };
  if (key.key == Key::kText) {
    // The whole paste is refused if it cannot fit, before any of it is appended.
    if (key.text.size() > kMaxLineBytes - s.pattern.size()) return Action::kBell;
    // One character at a time, so a pasted pattern finds what typing it would.
    for (size_t pos = 0; pos < key.text.size();) {
      size_t end = NextCharEnd(key.text, pos);
      s.pattern.append(key.text, pos, end - pos);
      again(true);
      pos = end;
    }
    return Action::kNone;
  }
  if (key.key == Key::kBackspace) {
    // Removes the last whole character. The search then runs again from the current hit; it does
    // not go back to earlier hits.
    if (!s.pattern.empty()) s.pattern.erase(PrevCharStart(s.pattern, s.pattern.size()));
    if (s.pattern.empty()) {
      s.found = false;
      s.failing = false;
    } else {
      again(true);
    }
    return Action::kNone;
  }
  if (key.key == Key::kCtrl && (key.ctrl == 'r' || key.ctrl == 's')) {
    s.backward = key.ctrl == 'r';
    // With an empty pattern, Ctrl-R or Ctrl-S only changes the direction. Otherwise the current
    // hit is excluded, so the next match is found.
    if (!s.pattern.empty()) again(false);
    return Action::kNone;
  }
  if (key.key == Key::kCtrl && (key.ctrl == 'g' || key.ctrl == 'c')) {
    // Cancelling restores the line, cursor and history position from before the search.
    LeaveSearch(false);
    return Action::kNone;
  }
  if (key.key == Key::kEnter) {
    LeaveSearch(true);
    return Finish(Action::kLine);
  }
  // Any other key accepts the shown entry and is then applied as an editing key to it.
  LeaveSearch(true);
  return ApplyEditing(key);
}

// ---- completion ----

Action Editor::Complete() {
  if (!completer_) return Action::kNone;
  std::string_view before(buffer_.data(), cursor_);
  // The word being completed runs from just after the last space or tab before the cursor; its
  // length becomes prefix_len, the part each candidate replaces.
  size_t word_start = before.find_last_of(" \t");
  word_start = word_start == std::string_view::npos ? 0 : word_start + 1;
  std::vector<std::string> candidates = completer_(before);
  if (candidates.empty()) return Action::kNone;
  completion_ = Completion{std::move(candidates), cursor_ - word_start, 0};
  // A lone candidate is inserted as is, including any trailing space that Shown hides from the
  // list.
  if (completion_.candidates.size() == 1) return TakeCandidate(completion_.candidates.front());
  size_t common = CommonPrefixLength(completion_.candidates);
  // For example, typing "r" with candidates "record " and "replay " gives a common length of 2 >
  // 1, so "re" is inserted. Typing "re" gives 2, not more, so the list is shown.
  if (common > completion_.prefix_len) return TakeCandidate(completion_.candidates.front().substr(0, common));
  mode_ = Mode::kListing;
  return Action::kNone;
}

Action Editor::TakeCandidate(const std::string& candidate) {
  mode_ = Mode::kEditing;
  const size_t start = cursor_ - completion_.prefix_len;
  // The bytes before the word, the candidate and the bytes after the cursor must fit in
  // kMaxLineBytes; otherwise a bell rings and the line is left unchanged.
  if (candidate.size() > kMaxLineBytes - start - (buffer_.size() - cursor_)) return Action::kBell;
  buffer_.replace(start, completion_.prefix_len, candidate);
  cursor_ = start + candidate.size();
  return Action::kNone;
}

Action Editor::ApplyCompletion(const KeyPress& key) {
  Completion& c = completion_;
  const size_t n = c.candidates.size();
  const size_t cols = static_cast<size_t>(CandidateColumns());
  if (mode_ == Mode::kListing) {
    if (key.key == Key::kTab || key.key == Key::kBackTab) {
      mode_ = Mode::kSelecting;
      // The first Tab in a listing selects the first candidate; BackTab selects the last.
      c.selected = key.key == Key::kTab ? 0 : n - 1;
      return Action::kNone;
    }
  } else {
    switch (key.key) {
      case Key::kTab:
      case Key::kRight: c.selected = (c.selected + 1) % n; return Action::kNone;
      case Key::kBackTab:
      case Key::kLeft: c.selected = (c.selected + n - 1) % n; return Action::kNone;
      // Moves down one row, wrapping to the top of the same column: with n = 7 and cols = 3, index
      // 5 goes to 8, which is past the end, so it wraps to 2.
      case Key::kDown: c.selected = c.selected + cols < n ? c.selected + cols : c.selected % cols; return Action::kNone;
      case Key::kUp:
        if (c.selected >= cols) {
          c.selected -= cols;
        } else {
          // From the top row, goes to the same column in the last row, or the row above it when
          // the last row is short: with n = 7 and cols = 3, index 2 gives 8, which is past the
          // end, so it goes to 5; index 0 gives 6.
          size_t last = (n - 1) / cols * cols + c.selected;
          c.selected = last < n ? last : last - cols;
        }
        return Action::kNone;
      case Key::kEnter: return TakeCandidate(c.candidates[c.selected]);
      default: break;
    }
  }
  // Any other key closes the list. Ctrl-G and Ctrl-C stop there, and other keys go on to the
  // editing handler.
  mode_ = Mode::kEditing;
  if (key.key == Key::kCtrl && (key.ctrl == 'g' || key.ctrl == 'c')) return Action::kNone;
  return ApplyEditing(key);
}

int Editor::CandidateColumns() const {
  int cell = 0;
  for (const std::string& c : completion_.candidates) cell = std::max(cell, ColumnWidth(Shown(c)));
  // Two columns of gap per cell; at least one column even when a cell is wider than width_.
  cell += 2;
  return std::max(1, width_ / cell);
}

void Editor::DrawCandidates(Screen& screen) const {
  const auto& all = completion_.candidates;
  int cell = 0;
  for (const std::string& c : all) cell = std::max(cell, ColumnWidth(Shown(c)));
  const size_t cols = static_cast<size_t>(CandidateColumns());
  for (size_t row = 0; row * cols < all.size(); ++row) {
    std::vector<Span> line;
    for (size_t i = row * cols; i < all.size() && i < (row + 1) * cols; ++i) {
      std::string_view shown = Shown(all[i]);
      bool selected = mode_ == Mode::kSelecting && i == completion_.selected;
      line.push_back({std::string(shown), selected ? Attr::kSelected : Attr::kPlain});
      bool last_in_row = i + 1 == all.size() || i + 1 == (row + 1) * cols;
      // Each cell but the last in its row is padded to cell + 2 columns, the same width
      // CandidateColumns used for the layout.
      if (!last_in_row) line.push_back({std::string(cell + 2 - ColumnWidth(shown), ' '), Attr::kPlain});
    }
    screen.lines.push_back(std::move(line));
  }
}

// ---- drawing ----

Screen Editor::Draw() const {
  Screen screen;
  std::vector<Span> input{{prompt_, Attr::kPlain}};
  const int prompt_width = VisibleWidth(prompt_);
  // During a search with a hit, the input line shows the found entry with the match underlined
  // instead of buffer_.
  if (mode_ == Mode::kSearching && search_.found) {
    const std::string& line = recall_[search_.index];
    const Match& m = search_.match;
    input.push_back({line.substr(0, m.pos), Attr::kPlain});
    input.push_back({line.substr(m.pos, m.len), Attr::kUnderline});
    input.push_back({line.substr(m.pos + m.len), Attr::kPlain});
  } else if (mode_ == Mode::kSearching) {
    input.push_back({search_.saved_line, Attr::kPlain});
  } else {
    input.push_back({buffer_, Attr::kPlain});
  }
  // Empty spans are dropped, for example a tail after a match that ends the line.
  std::erase_if(input, [](const Span& s) { return s.text.empty(); });
  screen.lines.push_back(std::move(input));
  screen.cursor_column = prompt_width + ColumnWidth(std::string_view(buffer_).substr(0, cursor_));

  if (mode_ == Mode::kSearching) {
    std::string status = search_.failing ? "failing " : "";
    status += search_.backward ? "bck-i-search: " : "fwd-i-search: ";
    status += search_.pattern;
    // During a search the cursor sits on the status line, just after the pattern; this overrides
    // the column set from buffer_ above.
    screen.cursor_line = 1;
    screen.cursor_column = ColumnWidth(status);
    screen.lines.push_back({{std::move(status), Attr::kPlain}});
  } else if (mode_ == Mode::kListing || mode_ == Mode::kSelecting) {
    DrawCandidates(screen);
  }
  return screen;
}

}  // namespace lineedit
