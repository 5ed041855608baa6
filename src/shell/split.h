#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

/// The words of a line, or why it could not be split.
struct SplitResult {
  std::vector<std::string> words;
  std::string error;  // "no closing quotation" or "no escaped character"; empty on success

  bool ok() const { return error.empty(); }
};

/// Splits a line into words by shell-like rules: white space separates
/// words, single quotes keep everything literally, double quotes keep
/// everything but an escaped double quote or backslash, and a backslash
/// outside quotes takes the next character literally. Touching parts form one
/// word; an empty pair of quotes is an empty word.
SplitResult Split(std::string_view line);

/// Splits at white space only (for completion when Split fails).
std::vector<std::string> SplitAtSpace(std::string_view line);

}  // namespace shell
