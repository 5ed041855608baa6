#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace collector {

/// Counts what arrived per simulator, for the summary printed on shutdown.
class Tally {
 public:
  using Clock = std::chrono::steady_clock;

  /// Records one document for the row `simulator` ("" when the body named
  /// none). `device` is the sender once its identity checked out: 0 for the
  /// simulator's own identity, n for device n of its fleet.
  void Add(std::string_view simulator, bool ok, Clock::time_point at,
           std::optional<uint32_t> device = std::nullopt);

  /// The summary table: one row per simulator seen, with documents, invalid
  /// ones and the mean interval between documents in seconds ("-" below two).
  /// Once a fleet device has been seen, a last column counts the distinct
  /// devices of each row.
  std::string Table() const;

 private:
  struct Row {
    uint64_t documents = 0;
    uint64_t invalid = 0;
    Clock::time_point first;
    Clock::time_point last;
    std::vector<bool> seen;  // by device number
    uint64_t devices = 0;
  };
  std::map<std::string, Row, std::less<>> rows_;
  bool fleets_ = false;
};

}  // namespace collector
