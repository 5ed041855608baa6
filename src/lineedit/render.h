#pragma once

#include <string>
#include <vector>

#include "lineedit/editor.h"

namespace lineedit {

/// Turns screens into the bytes that show them, wrapping logical lines at
/// the terminal width and redrawing relative to what it drew last.
/// Rows are ended with explicit CR LF, so a row that fills the width never
/// relies on the terminal's own wrapping.
class Renderer {
 public:
  /// Bytes that replace what was drawn last with `screen`. The first draw
  /// after Reset() writes at the cursor without clearing anything.
  std::string Draw(const Screen& screen, int width);

  /// Like Draw, but always rewrites every row in place.
  std::string Repaint(const Screen& screen, int width);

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
  std::string Emit(Layout layout, bool full);
  bool SameRows(const Layout& next) const;
  bool CanAppend(const Layout& next) const;

  bool drawn_ = false;
  Layout last_;
};

}  // namespace lineedit
