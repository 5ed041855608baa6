#pragma once

// A small terminal for tests: it plays the bytes the editor writes onto a
// grid of cells, so that a test can check what the operator would see.
// It knows the sequences the editor uses (CR, LF, BEL, ESC [ n A/B/C, J, K,
// H, and ignores ESC [ ... m), wraps at the right margin as terminals do
// (the cursor waits there until the next character), scrolls at the bottom
// and, on request, re-wraps its rows when resized, as many terminals do.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace lineedit {

class TestScreen {
 public:
  TestScreen(int width, int height) : width_(width), height_(height), rows_(static_cast<size_t>(height)) {
    for (Row& row : rows_) row.cells.assign(static_cast<size_t>(width), " ");
  }

  void Feed(std::string_view bytes) {
    for (char ch : bytes) Take(ch);
  }

  /// Gives the screen a new size. `rewrap`: rows the terminal wrapped
  /// itself are joined and wrapped again at the new width (rows ended by
  /// CR LF stay apart); otherwise rows are cut or padded.
  void Resize(int width, int height, bool rewrap) {
    // Logical lines, and where the cursor stands in its line.
    std::vector<std::vector<std::string>> lines;
    size_t cursor_line = 0, offset = 0;
    for (size_t r = 0; r < rows_.size(); ++r) {
      if (r == 0 || !rewrap || !rows_[r - 1].wrapped) lines.emplace_back();
      auto& line = lines.back();
      if (static_cast<int>(r) == row_) {
        cursor_line = lines.size() - 1;
        offset = line.size() + static_cast<size_t>(col_);
      }
      line.insert(line.end(), rows_[r].cells.begin(), rows_[r].cells.end());
      if (!rewrap) line.resize(static_cast<size_t>(width), " ");
    }
    for (size_t l = 0; l < lines.size(); ++l) {
      auto& line = lines[l];
      auto used = std::find_if(line.rbegin(), line.rend(), [](const std::string& c) { return c != " "; }).base();
      size_t keep = static_cast<size_t>(used - line.begin());
      if (l == cursor_line) keep = std::max(keep, offset);
      if (rewrap) line.resize(keep);
    }
    if (!rewrap) offset = std::min(offset, static_cast<size_t>(width - 1));
    const auto w = static_cast<size_t>(width);
    std::vector<Row> rows;
    int cursor_row = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
      if (l == cursor_line) cursor_row = static_cast<int>(rows.size() + offset / w);
      size_t at = 0;
      do {
        size_t take = std::min(w, lines[l].size() - at);
        Row row{{lines[l].begin() + static_cast<std::ptrdiff_t>(at), lines[l].begin() + static_cast<std::ptrdiff_t>(at + take)}, false};
        row.cells.resize(w, " ");
        at += take;
        row.wrapped = at < lines[l].size();
        rows.push_back(std::move(row));
      } while (at < lines[l].size());
    }
    // Rows below the cursor go first, then rows at the top: the cursor's row stays.
    while (static_cast<int>(rows.size()) > height && cursor_row + 1 < static_cast<int>(rows.size())) rows.pop_back();
    while (static_cast<int>(rows.size()) > height) {
      rows.erase(rows.begin());
      --cursor_row;
    }
    while (static_cast<int>(rows.size()) < height) rows.push_back(Row{std::vector<std::string>(w, " "), false});
    rows_ = std::move(rows);
    width_ = width;
    height_ = height;
    row_ = cursor_row;
    col_ = static_cast<int>(offset % w);
    pending_wrap_ = false;
    last_cell_ = nullptr;
  }

  /// The rows as text, without trailing spaces.
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (const Row& row : rows_) {
      std::string text;
      for (const std::string& cell : row.cells) text += cell;
      out.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    }
    return out;
  }

  /// The rows that show anything, one per line.
  std::string Text() const {
    std::string out;
    for (const std::string& row : Rows()) {
      if (!row.empty()) out += row + "\n";
    }
    return out;
  }

  int row() const { return row_; }
  int column() const { return col_; }
  int bells() const { return bells_; }

 private:
  struct Row {
    std::vector<std::string> cells;
    bool wrapped = false;  // the terminal wrapped this row into the next one
  };

  void Take(char ch) {
    auto c = static_cast<unsigned char>(ch);
    if (state_ == State::kEscape) {
      state_ = ch == '[' ? State::kCsi : State::kText;
      params_.clear();
      return;
    }
    if (state_ == State::kCsi) {
      if (c >= 0x40 && c <= 0x7e) {
        state_ = State::kText;
        Csi(ch);
      } else {
        params_ += ch;
      }
      return;
    }
    if (ch == '\x1b') {
      state_ = State::kEscape;
    } else if (ch == '\r') {
      col_ = 0;
      pending_wrap_ = false;
    } else if (ch == '\n') {
      LineFeed();
    } else if (ch == '\a') {
      ++bells_;
    } else if ((c & 0xc0) == 0x80 && last_cell_ != nullptr) {
      *last_cell_ += ch;  // the rest of a UTF-8 character
    } else if (c >= 0x20) {
      Print(ch);
    }
  }

  void Print(char ch) {
    if (pending_wrap_) {
      rows_[static_cast<size_t>(row_)].wrapped = true;
      LineFeed();
      col_ = 0;
    }
    last_cell_ = &Cell(row_, col_);
    *last_cell_ = std::string(1, ch);
    if (col_ == width_ - 1) {
      pending_wrap_ = true;
    } else {
      ++col_;
    }
  }

  void LineFeed() {
    pending_wrap_ = false;
    last_cell_ = nullptr;
    if (row_ < height_ - 1) {
      ++row_;
      return;
    }
    rows_.erase(rows_.begin());
    rows_.push_back(Row{std::vector<std::string>(static_cast<size_t>(width_), " "), false});
  }

  void Csi(char final) {
    int n = params_.empty() || params_.find(';') != std::string::npos ? 1 : std::max(1, std::stoi(params_));
    pending_wrap_ = false;
    last_cell_ = nullptr;
    switch (final) {
      case 'A': row_ = std::max(0, row_ - n); break;
      case 'B': row_ = std::min(height_ - 1, row_ + n); break;
      case 'C': col_ = std::min(width_ - 1, col_ + n); break;
      case 'H': row_ = col_ = 0; break;
      case 'K': ClearRow(row_, col_); break;
      case 'J':
        ClearRow(row_, col_);
        for (int r = row_ + 1; r < height_; ++r) ClearRow(r, 0);
        break;
      default: break;  // m: attributes take no cells
    }
  }

  void ClearRow(int r, int from) {
    Row& row = rows_[static_cast<size_t>(r)];
    for (int c = from; c < width_; ++c) row.cells[static_cast<size_t>(c)] = " ";
    row.wrapped = false;
  }

  std::string& Cell(int r, int c) { return rows_[static_cast<size_t>(r)].cells[static_cast<size_t>(c)]; }

  enum class State { kText, kEscape, kCsi };
  int width_;
  int height_;
  std::vector<Row> rows_;
  int row_ = 0;
  int col_ = 0;
  bool pending_wrap_ = false;
  std::string* last_cell_ = nullptr;
  State state_ = State::kText;
  std::string params_;
  int bells_ = 0;
};

}  // namespace lineedit
