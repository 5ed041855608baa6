#pragma once

#include <string>
#include <vector>

#include "lineedit/editor.h"

namespace lineedit {

/// Turns screens into the bytes that show them, wrapping logical lines at
/// the terminal width and redrawing relative to what it drew last.
/// Rows are ended with explicit CR LF, so a row that fills the width never
/// relies on the terminal's own wrapping.
///
/// Every full draw erases from its first row to the end of the screen, so
/// rows drawn over old text (after the cursor was sent home) show no
/// leftovers. When the rows outnumber the screen's `height` (0: unknown),
/// only a window of them is drawn, and it always holds the cursor's row.
class Renderer {
 public:
  /// Bytes that replace what was drawn last with `screen`. The first draw
  /// after Reset() starts where the cursor is.
  std::string Draw(const Screen& screen, int width, int height = 0);

  /// Like Draw, but always rewrites every row. For a new width: the rows
  /// drawn before may since have been re-wrapped by the terminal, so it
  /// climbs as far as they would then reach above the cursor.
  std::string Repaint(const Screen& screen, int width, int height = 0);

  /// Bytes that move the cursor to the start of the line below the drawn rows.
  std::string MoveBelow() const;

  /// Forgets what was drawn: the next Draw starts where the cursor is.
  void Reset() { drawn_ = false; }

 private:
  struct Row {
    std::string bytes;
    int columns = 0;
  };
  struct Layout {
    std::vector<Row> rows;
    size_t cursor_row = 0;
    int cursor_column = 0;
  };

  static Layout Lay(const Screen& screen, int width);
  /// Cuts `layout` to the rows that fit in `height`, around the cursor.
  void Window(Layout& layout, int height);
  /// Rows from the first drawn row to the cursor's, were they re-wrapped at `width`.
  size_t RowsAboveCursor(int width) const;
  std::string Emit(Layout layout, int width, bool full);
  bool SameRows(const Layout& next) const;
  bool CanAppend(const Layout& next) const;

  bool drawn_ = false;
  Layout last_;
  size_t top_ = 0;  // the first row of the layout that the window shows
};

}  // namespace lineedit
