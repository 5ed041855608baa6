#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace framework {

/// A periodic timer with at most one pending tick. Ticks fall due on the fixed
/// grid start + k·period (k >= 1), whatever time is spent between them; ticks
/// that fall due while one is already pending are dropped, so a late taker
/// gets one tick and then the grid again, never a burst.
struct Ticker {
  using Clock = std::chrono::steady_clock;

  Ticker(Clock::time_point first, std::chrono::nanoseconds every)
      : start(first), period(every), due(first + every) {}

  /// Whether a tick is pending at `now`.
  bool Pending(Clock::time_point now) const { return now >= due; }
  /// Takes the pending tick at `now`: the next one falls due on the first grid
  /// point after `now`. Returns how many further grid points passed while the
  /// tick waited (the dropped ticks); 0 when taken before the next one.
  uint64_t Take(Clock::time_point now);

  Clock::time_point start;
  std::chrono::nanoseconds period;
  /// When the pending or next tick falls due.
  Clock::time_point due;
};

/// Where device `index` of `count` starts its grid: index·period/count after
/// the run's start, so that a fleet's ticks spread evenly over one period
/// (device 0 keeps the run's own grid).
std::chrono::nanoseconds SpreadOffset(std::chrono::nanoseconds period, uint32_t index, uint32_t count);

/// What the scheduler keeps of one device: its timer and whether a delivery
/// of it is under way. Devices of the engine derive from it.
struct DeviceClock {
  DeviceClock(Ticker::Clock::time_point start, std::chrono::nanoseconds period) : ticker(start, period) {}

  Ticker ticker;
  bool in_flight = false;  // a tick was taken and its delivery has not ended
  bool stopped = false;    // its run is stopping: no tick is taken any more
};

/// One tick taken from a device: its grid point and the ticks dropped before it.
struct TakenTick {
  Ticker::Clock::time_point grid;
  uint64_t dropped = 0;
};

/// The timers of many devices on one engine thread: a heap ordered by due
/// time holding every device that waits for its next tick. A device is either
/// waiting (in the heap), in flight (out of it until its delivery ends) or
/// stopped. Pure: the caller passes the time in.
class Scheduler {
 public:
  using Clock = Ticker::Clock;

  /// Puts a device that has nothing in flight on its timer.
  void Arm(DeviceClock* device);

  /// When the earliest waiting device falls due; nothing when none waits.
  std::optional<Clock::time_point> NextDue() const;

  /// Takes the tick of a device due at `now` and marks it in flight; null
  /// when no device is due.
  DeviceClock* TakeDue(Clock::time_point now, TakenTick& taken);

  /// A device's delivery ended at `now`. When a tick fell due meanwhile it is
  /// taken at once (true; the caller sends it), the grid points passed after
  /// it counted as dropped; otherwise the device waits for its grid again. A
  /// stopped device takes nothing and is not armed.
  bool Finished(DeviceClock* device, Clock::time_point now, TakenTick& taken);

  /// Removes every waiting device for which `gone(device)` holds.
  template <class Pred>
  void Disarm(Pred gone) {
    std::erase_if(heap_, [&](const Entry& e) { return gone(e.device); });
    Rebuild();
  }

  /// How many devices wait on their timer.
  std::size_t waiting() const { return heap_.size(); }

 private:
  struct Entry {
    Clock::time_point due;
    DeviceClock* device;
  };
  static bool Later(const Entry& a, const Entry& b) { return a.due > b.due; }
  void Rebuild();
  static TakenTick Take(DeviceClock* device, Clock::time_point now);

  std::vector<Entry> heap_;  // a min-heap on due
};

}  // namespace framework
