/*
 * Turns a Screen into terminal output. Lay wraps each logical line into rows no wider than the
 * terminal, recording each row's bytes and columns and where the cursor falls. Window trims the
 * rows to the visible height around the cursor. Emit compares the result with the last drawn
 * layout and writes a bare cursor move, an appended tail or a full redraw from the top of the old
 * output. last_, drawn_ and top_ carry over between calls, so every frame must pass through Draw
 * or Repaint for the relative moves to stay right.
 */
#include "lineedit/render.h"

#include "lineedit/unicode.h"

namespace lineedit {
namespace {

// The sequence that turns an attribute on; plain spans add nothing.
const char* Start(Attr attr) {
  switch (attr) {
    case Attr::kUnderline: return "\x1b[4m";
    case Attr::kSelected: return "\x1b[30;47m";
    case Attr::kPlain: break;
  }
  return "";
}

std::string Up(size_t n) { return n == 0 ? "" : "\x1b[" + std::to_string(n) + "A"; }
std::string Down(size_t n) { return n == 0 ? "" : "\x1b[" + std::to_string(n) + "B"; }
std::string Right(int n) { return n <= 0 ? "" : "\x1b[" + std::to_string(n) + "C"; }

}  // namespace

Renderer::Layout Renderer::Lay(const Screen& screen, int width) {
  if (width <= 0) width = 80;
  Layout out;
  bool cursor_placed = false;
  for (size_t li = 0; li < screen.lines.size(); ++li) {
    out.rows.emplace_back();
    int logical = 0;  // columns from the start of the logical line
    const bool cursor_here = li == screen.cursor_line;
    // Records the cursor the first time the logical column reaches cursor_column. It is called
    // after any wrap, so a cursor before a wrapped character lands at the start of that
    // character's new row.
    auto place_cursor = [&] {
      if (cursor_here && !cursor_placed && logical >= screen.cursor_column) {
        out.cursor_row = out.rows.size() - 1;
        out.cursor_column = out.rows.back().columns;
        cursor_placed = true;
      }
    };
    for (const Span& span : screen.lines[li]) {
      const std::string_view text = span.text;
      const char* on = Start(span.attr);
      const bool styled = span.attr != Attr::kPlain;
      bool open = false;
      for (size_t pos = 0; pos < text.size();) {
        // Embedded attribute sequences are copied through but take no columns, so a coloured
        // prompt shifts neither the wrap nor the cursor.
        if (size_t seq = AttributeSequenceLength(text.substr(pos)); seq > 0) {
          out.rows.back().bytes.append(text.substr(pos, seq));
          pos += seq;
          continue;
        }
        size_t end = NextCharEnd(text, pos);
        int w = ColumnWidth(text.substr(pos, end - pos));
        // Wraps when the character would pass the width. A row that is still empty takes it
        // anyway, so a character wider than the width gets a row rather than leaving an empty one.
        if (out.rows.back().columns + w > width && out.rows.back().columns > 0) {
          // The style is closed at the row's end and reopened below, so each row's bytes stand
          // alone.
          if (open) out.rows.back().bytes += "\x1b[0m";
          open = false;
          out.rows.emplace_back();
        }
        place_cursor();
        if (styled && !open) {
          out.rows.back().bytes += on;
          open = true;
        }
        out.rows.back().bytes.append(text.substr(pos, end - pos));
        out.rows.back().columns += w;
        logical += w;
        pos = end;
      }
      if (open) out.rows.back().bytes += "\x1b[0m";
    }
    // A cursor after the last character goes onto a fresh row when the last row is full, so its
    // column stays below the width.
    if (cursor_here && !cursor_placed) {
      if (out.rows.back().columns >= width) out.rows.emplace_back();
      out.cursor_row = out.rows.size() - 1;
      out.cursor_column = out.rows.back().columns;
      cursor_placed = true;
    }
  }
  return out;
}

bool Renderer::SameRows(const Layout& next) const {
  // Only row bytes are compared; the cursor may have moved.
  if (!drawn_ || next.rows.size() != last_.rows.size()) return false;
  for (size_t i = 0; i < next.rows.size(); ++i) {
    if (next.rows[i].bytes != last_.rows[i].bytes) return false;
  }
  return true;
}

// True when the only change is text added at the end of the last row, with the cursor at that
// row's end both before and after, so the new bytes alone can be written.
bool Renderer::CanAppend(const Layout& next) const {
  if (!drawn_ || next.rows.size() != last_.rows.size()) return false;
  const size_t last = next.rows.size() - 1;
  if (last_.cursor_row != last || next.cursor_row != last) return false;
  for (size_t i = 0; i < last; ++i) {
    if (next.rows[i].bytes != last_.rows[i].bytes) return false;
  }
  const Row& before = last_.rows[last];
  const Row& after = next.rows[last];
  return last_.cursor_column == before.columns && next.cursor_column == after.columns &&
         after.bytes.starts_with(before.bytes);
}

// Keeps at most `height` rows, moving top_ only as far as the cursor needs. For example, with 10
// rows and height 4, the first draw sets top_ to 6; a cursor on row 2 then pulls top_ to 2, rows 2
// to 5 remain, and cursor_row becomes 0.
void Renderer::Window(Layout& layout, int height) {
  const size_t rows = layout.rows.size();
  if (height <= 0 || rows <= static_cast<size_t>(height)) {
    top_ = 0;
    return;
  }
  const size_t h = static_cast<size_t>(height);
  if (!drawn_ || top_ > rows - h) top_ = rows - h;
  if (layout.cursor_row < top_) top_ = layout.cursor_row;
  if (layout.cursor_row >= top_ + h) top_ = layout.cursor_row + 1 - h;
  layout.rows.erase(layout.rows.begin() + static_cast<std::ptrdiff_t>(top_ + h), layout.rows.end());
  layout.rows.erase(layout.rows.begin(), layout.rows.begin() + static_cast<std::ptrdiff_t>(top_));
  layout.cursor_row -= top_;
}

// Counts terminal rows from the top of the last output to the cursor, re-wrapping each row at
// `width`: at width 40, a 100-column row counts as (100 + 39) / 40 = 3.
size_t Renderer::RowsAboveCursor(int width) const {
  if (width <= 0) width = 80;
  size_t above = static_cast<size_t>(last_.cursor_column / width);
  for (size_t i = 0; i < last_.cursor_row; ++i) {
    above += last_.rows[i].columns <= width ? 1 : static_cast<size_t>((last_.rows[i].columns + width - 1) / width);
  }
  return above;
}

std::string Renderer::Emit(Layout layout, int width, bool full) {
  std::string out;
  if (!full && SameRows(layout)) {
    // The text is unchanged, so only the cursor moves: vertically by the row difference, then to
    // column 0 and right.
    if (layout.cursor_row != last_.cursor_row || layout.cursor_column != last_.cursor_column) {
      out = layout.cursor_row < last_.cursor_row ? Up(last_.cursor_row - layout.cursor_row)
                                                 : Down(layout.cursor_row - last_.cursor_row);
      out += "\r" + Right(layout.cursor_column);
    }
  } else if (!full && CanAppend(layout)) {
    // Writes just the new tail; the cursor is already at its end.
    out = layout.rows.back().bytes.substr(last_.rows.back().bytes.size());
  } else {
    // Returns to the first row of the old output and clears to the end of the screen.
    out += drawn_ ? Up(RowsAboveCursor(width)) + "\r\x1b[J" : "\x1b[J";
    for (size_t i = 0; i < layout.rows.size(); ++i) {
      if (i > 0) out += "\r\n";
      out += layout.rows[i].bytes;
    }
    const size_t last = layout.rows.size() - 1;
    // Writing leaves the cursor at the end of the last row; move it back if it belongs elsewhere.
    if (layout.cursor_row != last || layout.cursor_column != layout.rows[last].columns) {
      out += Up(last - layout.cursor_row) + "\r" + Right(layout.cursor_column);
    }
  }
  // The windowed layout is kept for the next comparison and for RowsAboveCursor.
  last_ = std::move(layout);
  drawn_ = true;
  return out;
}

std::string Renderer::Draw(const Screen& screen, int width, int height) {
  Layout layout = Lay(screen, width);
  Window(layout, height);
  return Emit(std::move(layout), width, false);
}

std::string Renderer::Repaint(const Screen& screen, int width, int height) {
  Layout layout = Lay(screen, width);
  Window(layout, height);
  return Emit(std::move(layout), width, true);
}

// Moves past the drawn rows onto a new line, so the caller's next output does not overwrite them.
std::string Renderer::MoveBelow() const {
  if (!drawn_) return "\r\n";
  return Down(last_.rows.size() - 1 - last_.cursor_row) + "\r\n";
}

}  // namespace lineedit
