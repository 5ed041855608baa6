#pragma once

#include <cstddef>
#include <string_view>

namespace shell {

/// True for a Unicode white space code point (space separators and the
/// control characters tab, line feed, vertical tab, form feed, carriage
/// return, next line, line and paragraph separators).
bool IsSpace(char32_t c);

/// Length in bytes of the white space character starting at `text[pos]`, or 0
/// when none starts there (a byte that is not valid UTF-8 is never white space).
std::size_t SpaceAt(std::string_view text, std::size_t pos);

/// Length in bytes of the character starting at `text[pos]`; an invalid byte
/// counts as a character of its own.
std::size_t CharLength(std::string_view text, std::size_t pos);

/// `text` without white space at either end.
std::string_view Trim(std::string_view text);

/// True when `text` ends in a white space character.
bool EndsInSpace(std::string_view text);

}  // namespace shell
