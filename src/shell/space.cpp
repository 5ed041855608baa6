/*
 * Classifies white space in UTF-8 text with utf8proc. ASCII bytes are checked directly, and any
 * other lead byte is decoded first. Trim and EndsInSpace walk forwards from the start one
 * character at a time through SpaceAt and CharLength, so a multi-byte character is never split. An
 * invalid byte is stepped over as a one-byte character and never counts as space.
 */
#include "shell/space.h"

#include <utf8proc.h>

namespace shell {

namespace {

/// Decodes the character at `pos`; `c` is -1 for an invalid byte.
std::size_t Decode(std::string_view text, std::size_t pos, utf8proc_int32_t* c) {
  auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos);
  utf8proc_ssize_t n = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - pos), c);
  // utf8proc_iterate returns a non-positive count for an invalid or cut-off sequence; reporting
  // one byte lets callers step past it and go on.
  if (n <= 0) {
    *c = -1;
    return 1;
  }
  return static_cast<std::size_t>(n);
}

}  // namespace

bool IsSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      break;
  }
  // Values beyond the last Unicode code point are refused before utf8proc is asked for their
  // category.
  if (c > 0x10FFFF) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ZS;
}

std::size_t SpaceAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  if (static_cast<unsigned char>(text[pos]) < 0x80) {
    return IsSpace(static_cast<unsigned char>(text[pos])) ? 1 : 0;
  }
  utf8proc_int32_t c;
  std::size_t n = Decode(text, pos, &c);
  return c >= 0 && IsSpace(static_cast<char32_t>(c)) ? n : 0;
}

std::size_t CharLength(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  if (static_cast<unsigned char>(text[pos]) < 0x80) return 1;
  utf8proc_int32_t c;
  return Decode(text, pos, &c);
}

std::string_view Trim(std::string_view text) {
  std::size_t begin = 0;
  while (std::size_t n = SpaceAt(text, begin)) begin += n;
  // Scan forwards so that multi-byte characters are decoded from their start.
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    std::size_t space = SpaceAt(text, pos);
    if (space) {
      pos += space;
    } else {
      pos += CharLength(text, pos);
      end = pos;
    }
  }
  return text.substr(begin, end - begin);
}

bool EndsInSpace(std::string_view text) {
  bool last_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t space = SpaceAt(text, pos);
    // Only the last character decides the result, because each step overwrites the flag.
    last_space = space != 0;
    pos += space ? space : CharLength(text, pos);
  }
  return last_space;
}

}  // namespace shell
