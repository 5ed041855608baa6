// Feeds arbitrary bytes to the shell's word splitting. Checks that it fails
// only with its two reasons, and that the words it finds, written back with
// single quotes, split into the very same words again.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/split.h"

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_split: %s\n", what);
    std::abort();
  }
}

/// `word` in single quotes; a single quote inside is closed, escaped and reopened.
std::string Quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  shell::SplitResult result = shell::Split(line);
  (void)shell::SplitAtSpace(line);
  if (!result.ok()) {
    Require(result.error == "no closing quotation" || result.error == "no escaped character",
            "unknown splitting error");
    Require(result.words.empty(), "words returned with an error");
    return 0;
  }
  std::string again;
  for (const std::string& word : result.words) {
    again += Quote(word);
    again += ' ';
  }
  shell::SplitResult round = shell::Split(again);
  Require(round.ok(), "quoted words do not split");
  Require(round.words == result.words, "quoted words split differently");
  return 0;
}
