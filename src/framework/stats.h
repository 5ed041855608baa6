#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

/// How a delivery that obtained no answer failed.
enum class FailureKind : uint8_t {
  kConnect,  // could not connect (refused, unresolved, no route, no descriptor)
  kTimeout,  // the exchange limit was reached
  kBroken,   // the connection broke during the exchange
  kRequest,  // no request could be made (bad destination, no memory)
};
inline constexpr std::size_t kFailureKinds = 4;

/// The short name of a failure kind: "connect", "timeout", "broken", "request".
std::string_view FailureKindName(FailureKind kind);

/// The class of an answer's status code: 2xx, 3xx, 4xx, 5xx or anything else.
enum class StatusClass : uint8_t { k2xx, k3xx, k4xx, k5xx, kOther };
inline constexpr std::size_t kStatusClasses = 5;

/// "2xx", "3xx", "4xx", "5xx" or "other".
std::string_view StatusClassName(StatusClass status_class);
StatusClass ClassOf(int status);

/// A histogram of durations in fixed memory with log-linear buckets: exact
/// below 10 µs, then 90 equal buckets per decade (10-11 µs, 11-12 µs, ...,
/// 99-100 µs, 100-110 µs, ...) up to 100 s, and one bucket above. A bucket is
/// at most a tenth of its lower edge wide, so a quantile read from it (its
/// upper edge, capped at the largest value seen) is never below the true
/// value and at most 10 % (plus 1 µs) above it. Every edge of the 1-2.5-5
/// series from 10 µs to 100 s is a bucket edge, so counts below such an edge
/// are exact.
class DurationHistogram {
 public:
  static constexpr std::size_t kBuckets = 10 + 7 * 90 + 1;

  void Add(std::chrono::nanoseconds value);
  void Merge(const DurationHistogram& other);

  uint64_t Count() const { return count_; }
  std::chrono::nanoseconds Sum() const { return std::chrono::nanoseconds(sum_ns_); }
  std::chrono::nanoseconds Max() const { return std::chrono::nanoseconds(max_ns_); }
  /// The value below which the fraction `q` (0 to 1) of the values lie, to
  /// the precision above; zero when empty.
  std::chrono::nanoseconds Quantile(double q) const;
  /// How many values were below `edge`, which must be a bucket edge (whole
  /// microseconds of the 1-2.5-5 series, for instance) for an exact count.
  uint64_t CountBelow(std::chrono::microseconds edge) const;

  /// The bucket that holds `micros`, and the upper edge of a bucket in µs.
  static std::size_t BucketOf(uint64_t micros);
  static uint64_t UpperEdgeMicros(std::size_t bucket);

 private:
  std::array<uint64_t, kBuckets> buckets_{};
  uint64_t count_ = 0;
  uint64_t sum_ns_ = 0;
  int64_t max_ns_ = 0;
};

/// What one simulator's deliveries (to one destination, or to all) came to.
struct DeliveryCounts {
  /// Deliveries that ended, answered or failed.
  uint64_t sent = 0;
  std::array<uint64_t, kStatusClasses> answers{};
  std::array<uint64_t, kFailureKinds> failures{};
  /// From the request handed to the client until the answer's end.
  DurationHistogram answer_time;
  /// How long after its grid point each send began.
  DurationHistogram lateness;

  uint64_t Answered() const;
  uint64_t Failed() const;
  void Merge(const DeliveryCounts& other);
};

/// A copy of one simulator's figures at one moment, for the status table and
/// the metrics endpoint. Counts run from program start; a new start adds to them.
struct StatsSnapshot {
  bool running = false;
  int64_t devices = 0;                  // of the current or last run
  std::chrono::nanoseconds interval{};  // of the current or last run
  std::string destination;              // as shown, password masked
  DeliveryCounts total;
  uint64_t dropped = 0;
  /// Figures per destination, oldest first; filled only when the simulator
  /// delivered to more than one.
  std::vector<std::pair<std::string, DeliveryCounts>> by_destination;
  /// Deliveries per second over the last ten whole seconds (fewer right after a start).
  double rate = 0;
  std::string last_error;  // empty when none
  std::optional<std::chrono::system_clock::time_point> last_error_time;
};

/// The figures of one simulator: what its devices sent and how the collector
/// answered. Written by the delivery engine's threads, read by the shell and
/// the metrics endpoint; every call is safe from any thread and cheap enough
/// to make once per delivery (one uncontended lock, a few additions, no
/// allocation once the destination and the error text have been seen).
class SimulatorStats {
 public:
  using Clock = std::chrono::steady_clock;
  /// At most this many destinations are told apart; later ones share the last entry.
  static constexpr std::size_t kMaxDestinations = 8;
  /// The name of the entry that collects destinations beyond the limit.
  static constexpr std::string_view kOtherDestinations = "(other destinations)";

  SimulatorStats();
  ~SimulatorStats();
  SimulatorStats(const SimulatorStats&) = delete;
  SimulatorStats& operator=(const SimulatorStats&) = delete;

  /// An answer with `status` arrived `answer_time` after the request was
  /// handed to the client; the send began `lateness` after its grid point.
  /// `destination` is the destination text as shown (password masked).
  void Answered(std::string_view destination, int status, std::chrono::nanoseconds answer_time,
                std::chrono::nanoseconds lateness, Clock::time_point now);
  /// A delivery obtained no answer; `error` is the logged error text.
  void Failed(std::string_view destination, FailureKind kind, std::string_view error,
              std::chrono::nanoseconds lateness, Clock::time_point now);
  /// Ticks that fell due while a device's delivery was still in flight and
  /// were not sent.
  void Dropped(uint64_t ticks);

  /// A run of `devices` devices sending every `interval` began at `now`.
  void RunStarted(int64_t devices, std::chrono::nanoseconds interval, Clock::time_point now);
  /// The run has ended; its figures stay.
  void RunStopped();
  /// The destination the next deliveries go to, as shown (password masked).
  void DestinationSet(std::string_view destination);

  /// The figures as of `now`.
  StatsSnapshot Snapshot(Clock::time_point now = Clock::now()) const;

 private:
  struct Destination;
  /// Deliveries counted in one whole second of the steady clock.
  struct Second {
    int64_t number = -1;
    uint64_t count = 0;
  };
  static constexpr std::size_t kRateSeconds = 10;

  /// The entry for `destination`, added when new. Called with mu_ held.
  DeliveryCounts& countsFor(std::string_view destination);
  /// Counts one ended delivery in the rate ring. Called with mu_ held.
  void countSecond(Clock::time_point now);
  double rate(Clock::time_point now) const;

  mutable std::mutex mu_;
  std::vector<std::unique_ptr<Destination>> destinations_;
  std::size_t current_ = 0;  // index of the destination delivered to last
  uint64_t dropped_ = 0;
  std::array<Second, kRateSeconds + 1> seconds_{};
  bool running_ = false;
  int64_t devices_ = 0;
  std::chrono::nanoseconds interval_{};
  std::optional<Clock::time_point> run_start_;
  std::string shown_destination_;
  std::string last_error_;
  std::optional<std::chrono::system_clock::time_point> last_error_time_;
};

}  // namespace framework
