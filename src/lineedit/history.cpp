/*
 * Records accepted lines, skipping empty ones and repeats of the newest, and trimming beyond
 * kMaxEntries.
 */
#include "lineedit/history.h"

namespace lineedit {

void History::Add(std::string_view line) {
  if (line.empty()) return;
  if (!entries_.empty() && entries_.back() == line) return;
  entries_.emplace_back(line);
  while (entries_.size() > kMaxEntries) entries_.pop_front();
}

}  // namespace lineedit
