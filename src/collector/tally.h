#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace collector {

/// Counts what arrived per simulator, for the summary printed on shutdown.
class Tally {
 public:
  using Clock = std::chrono::steady_clock;

  /// Records one document from `target_id` ("" when the body named none).
  void Add(std::string_view target_id, bool ok, Clock::time_point at);

  /// The summary table: one row per simulator seen, with documents, invalid
  /// ones and the mean interval between documents in seconds ("-" below two).
  std::string Table() const;

 private:
  struct Row {
    uint64_t documents = 0;
    uint64_t invalid = 0;
    Clock::time_point first;
    Clock::time_point last;
  };
  std::map<std::string, Row, std::less<>> rows_;
};

}  // namespace collector
