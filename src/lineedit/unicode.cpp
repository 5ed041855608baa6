/*
 * Measures and walks UTF-8 text for the line editor with utf8proc: byte offsets of grapheme
 * clusters, terminal column widths, widths that skip colour sequences, and case-insensitive
 * search. Every function decodes through DecodeAt, which turns a byte that fails to decode into a
 * one-byte unit, so malformed input still advances and still takes one column. PrevCharStart is
 * built on NextCharEnd by walking forward from offset 0, and VisibleWidth splits text at
 * AttributeSequenceLength matches and measures the plain runs with ColumnWidth.
 */
#include "lineedit/unicode.h"

#include <utf8proc.h>

#include <cstdint>
#include <vector>

namespace lineedit {
namespace {

/// One decoded code point and the bytes it took; invalid bytes decode as
/// themselves with a length of one.
struct Decoded {
  // For an invalid byte this holds the raw byte value, 0 to 255.
  int32_t code = 0;
  size_t len = 1;
  bool valid = false;
};

// Callers must pass pos < text.size(), because a failed decode reads text[pos].
Decoded DecodeAt(std::string_view text, size_t pos) {
  Decoded d;
  int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                            static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
  if (n > 0) {
    d.code = cp;
    d.len = static_cast<size_t>(n);
    d.valid = true;
  } else {
    d.code = static_cast<unsigned char>(text[pos]);
  }
  return d;
}

int CodeWidth(const Decoded& d) {
  if (!d.valid) return 1;
  int w = utf8proc_charwidth(d.code);
  // utf8proc_charwidth can return a negative width, which is clamped so a total never shrinks.
  return w < 0 ? 0 : w;
}

}  // namespace

size_t NextCharEnd(std::string_view text, size_t pos) {
  if (pos >= text.size()) return text.size();
  Decoded first = DecodeAt(text, pos);
  size_t end = pos + first.len;
  if (!first.valid) return end;
  // The break state carries from pair to pair within one cluster, so it starts at zero on each
  // call.
  utf8proc_int32_t state = 0;
  int32_t prev = first.code;
  while (end < text.size()) {
    Decoded next = DecodeAt(text, end);
    // Stopping at an invalid byte keeps it out of the cluster, so it becomes a character of its
    // own.
    if (!next.valid || utf8proc_grapheme_break_stateful(prev, next.code, &state)) break;
    prev = next.code;
    end += next.len;
  }
  return end;
}

// Walks whole clusters from the start, so cost grows with pos; the result is the start of the
// cluster holding byte pos - 1, and 0 when pos is 0.
size_t PrevCharStart(std::string_view text, size_t pos) {
  size_t start = 0;
  while (start < pos) {
    size_t end = NextCharEnd(text, start);
    if (end >= pos) break;
    start = end;
  }
  return start;
}

int ColumnWidth(std::string_view text) {
  int width = 0;
  for (size_t pos = 0; pos < text.size();) {
    Decoded d = DecodeAt(text, pos);
    width += CodeWidth(d);
    pos += d.len;
  }
  return width;
}

size_t AttributeSequenceLength(std::string_view text) {
  // "\x1b[m" is the shortest accepted form, at 3 bytes.
  if (text.size() < 3 || text[0] != '\x1b' || text[1] != '[') return 0;
  for (size_t i = 2; i < text.size(); ++i) {
    char c = text[i];
    if (c == 'm') return i + 1;
    // Any other byte, or a missing 'm', gives 0, and VisibleWidth then counts the ESC as plain
    // text.
    if ((c < '0' || c > '9') && c != ';') return 0;
  }
  return 0;
}

int VisibleWidth(std::string_view text) {
  int width = 0;
  size_t plain_start = 0;
  for (size_t pos = 0; pos < text.size();) {
    // For "\x1b[33;1mkelvardo> \x1b[0m" the two sequences are skipped and the 10 plain columns
    // between them are counted.
    size_t seq = AttributeSequenceLength(text.substr(pos));
    if (seq == 0) {
      ++pos;
      continue;
    }
    width += ColumnWidth(text.substr(plain_start, pos - plain_start));
    pos += seq;
    plain_start = pos;
  }
  return width + ColumnWidth(text.substr(plain_start));
}

std::optional<Match> FindIgnoringCase(std::string_view hay, std::string_view needle, size_t from) {
  struct Folded {
    int32_t code;
    size_t pos;
  };
  auto fold = [](std::string_view text) {
    std::vector<Folded> out;
    for (size_t pos = 0; pos < text.size();) {
      Decoded d = DecodeAt(text, pos);
      // Invalid bytes are shifted past the top of Unicode, so they match only the same invalid
      // byte and never a real code point.
      out.push_back({d.valid ? utf8proc_tolower(d.code) : d.code + 0x110000, pos});
      pos += d.len;
    }
    return out;
  };
  std::vector<Folded> h = fold(hay);
  std::vector<Folded> n = fold(needle);
  for (size_t i = 0; i + n.size() <= h.size(); ++i) {
    // from is a byte offset in hay, so a from that falls inside a character skips that character.
    if (h[i].pos < from) continue;
    size_t j = 0;
    while (j < n.size() && h[i + j].code == n[j].code) ++j;
    if (j == n.size()) {
      // The end comes from the next unit's byte offset, so len counts hay's bytes, which can
      // differ from the needle's byte length.
      size_t end = i + j < h.size() ? h[i + j].pos : hay.size();
      return Match{h[i].pos, end - h[i].pos};
    }
  }
  return std::nullopt;
}

}  // namespace lineedit
