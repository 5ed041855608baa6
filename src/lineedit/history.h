#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace lineedit {

/// The in-memory list of accepted lines, oldest first.
class History {
 public:
  /// Entries kept, counting the line being edited while a line is read.
  static constexpr size_t kMaxEntries = 500;

  /// Adds `line` unless it is empty or equals the newest entry; drops the
  /// oldest entries beyond the limit.
  void Add(std::string_view line);

  const std::deque<std::string>& entries() const { return entries_; }

 private:
  std::deque<std::string> entries_;
};

}  // namespace lineedit
