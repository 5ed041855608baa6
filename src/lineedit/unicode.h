#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace lineedit {

/// Byte offset just past the character (grapheme cluster) that starts at `pos`.
/// A byte that is not valid UTF-8 counts as a character of its own.
size_t NextCharEnd(std::string_view text, size_t pos);

/// Byte offset where the character that ends at `pos` starts.
size_t PrevCharStart(std::string_view text, size_t pos);

/// Terminal columns `text` takes: wide characters count two, combining marks none.
int ColumnWidth(std::string_view text);

/// Columns of `text` as shown, with ESC [ ... m attribute sequences taking none.
int VisibleWidth(std::string_view text);

/// Length of the attribute sequence (ESC [ params m) at the start of `text`, or 0.
size_t AttributeSequenceLength(std::string_view text);

/// Where `needle` first occurs in `hay` at or after byte `from`, ignoring letter case.
struct Match {
  size_t pos = 0;  // byte offset in hay
  size_t len = 0;  // bytes of hay covered
};
std::optional<Match> FindIgnoringCase(std::string_view hay, std::string_view needle, size_t from = 0);

}  // namespace lineedit
