#include "shell/split.h"

#include "shell/space.h"

namespace shell {

namespace {

constexpr const char* kNoClosingQuote = "no closing quotation";
constexpr const char* kNoEscapedChar = "no escaped character";

/// Copies a single-quoted part starting after its opening quote; returns the
/// position after the closing quote, or npos when there is none.
std::size_t SingleQuoted(std::string_view line, std::size_t pos, std::string& word) {
  std::size_t close = line.find('\'', pos);
  if (close == std::string_view::npos) return close;
  word.append(line.substr(pos, close - pos));
  return close + 1;
}

/// Copies a double-quoted part starting after its opening quote; returns the
/// position after the closing quote, or npos when there is none.
std::size_t DoubleQuoted(std::string_view line, std::size_t pos, std::string& word) {
  while (pos < line.size()) {
    char c = line[pos];
    if (c == '"') return pos + 1;
    if (c == '\\' && pos + 1 < line.size() && (line[pos + 1] == '"' || line[pos + 1] == '\\')) {
      word.push_back(line[pos + 1]);
      pos += 2;
      continue;
    }
    word.push_back(c);
    ++pos;
  }
  return std::string_view::npos;
}

}  // namespace

SplitResult Split(std::string_view line) {
  SplitResult result;
  std::string word;
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < line.size()) {
    if (std::size_t space = SpaceAt(line, pos)) {
      if (in_word) result.words.push_back(std::move(word));
      word.clear();
      in_word = false;
      pos += space;
      continue;
    }
    in_word = true;
    char c = line[pos];
    if (c == '\'' || c == '"') {
      pos = c == '\'' ? SingleQuoted(line, pos + 1, word) : DoubleQuoted(line, pos + 1, word);
      if (pos == std::string_view::npos) return {{}, kNoClosingQuote};
    } else if (c == '\\') {
      if (pos + 1 >= line.size()) return {{}, kNoEscapedChar};
      std::size_t n = CharLength(line, pos + 1);
      word.append(line.substr(pos + 1, n));
      pos += 1 + n;
    } else {
      std::size_t n = CharLength(line, pos);
      word.append(line.substr(pos, n));
      pos += n;
    }
  }
  if (in_word) result.words.push_back(std::move(word));
  return result;
}

std::vector<std::string> SplitAtSpace(std::string_view line) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (std::size_t space = SpaceAt(line, pos)) pos += space;
    std::size_t start = pos;
    while (pos < line.size() && !SpaceAt(line, pos)) pos += CharLength(line, pos);
    if (pos > start) words.emplace_back(line.substr(start, pos - start));
  }
  return words;
}

}  // namespace shell
