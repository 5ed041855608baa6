#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "framework/stats.h"

namespace collector {

/// How a stamped document stood against the earlier ones of its device.
enum class Order : uint8_t {
  kNext,       // the number after the highest so far
  kAfterGap,   // higher than the next: numbers in between are missing (for now)
  kLate,       // fills a gap: it arrived after a higher number
  kDuplicate,  // its number had arrived already
  kRestart,    // number 1, sent after everything before: the sender started anew
};

/// What the collector made of one stamped document.
struct StampVerdict {
  Order order = Order::kNext;
  /// Numbers passed over by this document (kAfterGap).
  uint64_t skipped = 0;
  /// Arrival minus send time (negative when the clocks disagree).
  std::chrono::milliseconds delay{0};
};

/// The part of a per-document line that tells the stamp:
/// " seq=5 delay=3ms", then " gap=2", " late", " duplicate" or " restart".
std::string StampText(uint64_t seq, const StampVerdict& verdict);

/// Checks stamped documents per device for gaps, duplicates, reordering and
/// restarts, and sums them per simulator with the delays from send time to
/// arrival. Memory per device is bounded: at most kMaxHoles runs of missing
/// numbers are remembered, older ones stay counted as missing.
class StampTally {
 public:
  static constexpr std::size_t kMaxHoles = 1024;

  StampVerdict Add(std::string_view simulator, std::string_view device, uint64_t seq,
                   std::chrono::system_clock::time_point sent_at,
                   std::chrono::system_clock::time_point arrived);

  /// The stamp summary, one row per simulator that sent stamped documents;
  /// empty when none did.
  std::string Table() const;

 private:
  struct Device {
    std::string simulator;
    uint64_t highest = 0;
    std::chrono::system_clock::time_point latest_sent;
    std::map<uint64_t, uint64_t> holes;  // first missing number -> last
    uint64_t forgotten = 0;              // missing numbers no longer remembered
  };
  struct Figures {
    uint64_t stamped = 0;
    uint64_t duplicates = 0;
    uint64_t late = 0;
    uint64_t restarts = 0;
    framework::DurationHistogram delays;
  };

  Order Place(Device& device, uint64_t seq, std::chrono::system_clock::time_point sent_at,
              uint64_t& skipped);
  static uint64_t Missing(const Device& device);

  std::map<std::string, Device, std::less<>> devices_;
  std::map<std::string, Figures, std::less<>> simulators_;
};

}  // namespace collector
