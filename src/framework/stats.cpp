/*
 * Counts the outcome of each delivery and combines the counts into snapshots. SimulatorStats takes
 * every call under one mutex and files it into the DeliveryCounts entry of its destination. Each
 * entry holds answer and failure counters plus two DurationHistograms, which keep durations in
 * fixed log-linear buckets. A ring of per-second counters feeds the delivery rate. Snapshot merges
 * every destination entry into one total, and the per-destination list and rate are read within
 * the same lock.
 */
#include "framework/stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace framework {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

// Bucket layout: values 0 to 9 µs each get a bucket of their own, then seven decades of 90
// buckets, then one overflow bucket, which gives the 641 of kBuckets.
constexpr uint64_t kExactBelow = 10;      // µs counted one bucket per microsecond
constexpr uint64_t kPerDecade = 90;       // buckets per decade above that
constexpr int kDecades = 7;               // 10 µs up to 100 s
constexpr uint64_t kOverflowFrom = 100000000;  // µs: 100 s

constexpr uint64_t Pow10(int exponent) {
  uint64_t value = 1;
  for (int i = 0; i < exponent; ++i) value *= 10;
  return value;
}

// std::chrono::floor rounds toward negative infinity, so a time point 0.5 s before the epoch maps
// to second -1, not 0.
int64_t WholeSeconds(SimulatorStats::Clock::time_point t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

std::string_view FailureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::kConnect:
      return "connect";
    case FailureKind::kTimeout:
      return "timeout";
    case FailureKind::kBroken:
      return "broken";
    case FailureKind::kRequest:
      return "request";
  }
  // Reached only for a value outside the four enumerators.
  return "request";
}

std::string_view StatusClassName(StatusClass status_class) {
  static constexpr std::string_view kNames[kStatusClasses] = {"2xx", "3xx", "4xx", "5xx", "other"};
  // No range check: status_class must be one of the five enumerators.
  return kNames[static_cast<std::size_t>(status_class)];
}

StatusClass ClassOf(int status) {
  // Example: 404 / 100 - 2 = 2, which is k4xx; 100, 600 and 0 fall through to kOther.
  if (status >= 200 && status < 600) return static_cast<StatusClass>(status / 100 - 2);
  return StatusClass::kOther;
}

// Example for 12345 µs: the loop stops at decade 4 with scale 1000, so step is 12 and the bucket
// is 10 + 3*90 + 2 = 282.
std::size_t DurationHistogram::BucketOf(uint64_t micros) {
  if (micros < kExactBelow) return static_cast<std::size_t>(micros);
  if (micros >= kOverflowFrom) return kBuckets - 1;
  int decade = 1;
  uint64_t scale = 1;  // width of one bucket in this decade: 10^(decade-1)
  // micros is below 10^8 here, so decade tops out at 7 and Pow10 never goes past 10^8.
  while (micros >= Pow10(decade + 1)) {
    ++decade;
    scale *= 10;
  }
  const uint64_t step = micros / scale;  // 10 .. 99
  return static_cast<std::size_t>(kExactBelow + (decade - 1) * kPerDecade + (step - 10));
}

// Inverse of BucketOf: bucket 282 gives offset 272, decade 4 and step 12, so the edge is 13 * 1000
// = 13000 µs. The overflow bucket reports the largest uint64_t.
uint64_t DurationHistogram::UpperEdgeMicros(std::size_t bucket) {
  if (bucket < kExactBelow) return bucket + 1;
  if (bucket >= kBuckets - 1) return std::numeric_limits<uint64_t>::max();
  const std::size_t offset = bucket - kExactBelow;
  const int decade = static_cast<int>(offset / kPerDecade) + 1;
  const uint64_t step = offset % kPerDecade + 10;
  return (step + 1) * Pow10(decade - 1);
}

void DurationHistogram::Add(nanoseconds value) {
  // Negative durations are counted as zero, and nanoseconds are truncated to whole microseconds
  // for the bucket.
  const int64_t ns = std::max<int64_t>(value.count(), 0);
  ++buckets_[BucketOf(static_cast<uint64_t>(ns) / 1000)];
  ++count_;
  sum_ns_ += static_cast<uint64_t>(ns);
  max_ns_ = std::max(max_ns_, ns);
}

void DurationHistogram::Merge(const DurationHistogram& other) {
  for (std::size_t i = 0; i < kBuckets; ++i) buckets_[i] += other.buckets_[i];
  count_ += other.count_;
  sum_ns_ += other.sum_ns_;
  max_ns_ = std::max(max_ns_, other.max_ns_);
}

nanoseconds DurationHistogram::Quantile(double q) const {
  if (count_ == 0) return nanoseconds(0);
  // The rank is ceil(q * count), and never less than 1: with 1000 values q=0.5 asks for the 500th,
  // and q=0 asks for the 1st, not the 0th.
  const double wanted = std::ceil(std::clamp(q, 0.0, 1.0) * static_cast<double>(count_));
  const uint64_t rank = std::max<uint64_t>(static_cast<uint64_t>(wanted), 1);
  uint64_t seen = 0;
  for (std::size_t i = 0; i < kBuckets; ++i) {
    seen += buckets_[i];
    if (seen < rank) continue;
    if (i == kBuckets - 1) return Max();
    // Reports the upper edge of the bucket that reaches the rank, capped at the largest value
    // seen, so the result is never below the true value.
    return std::min(Max(), duration_cast<nanoseconds>(microseconds(UpperEdgeMicros(i))));
  }
  return Max();
}

uint64_t DurationHistogram::CountBelow(microseconds edge) const {
  uint64_t below = 0;
  for (std::size_t i = 0; i < kBuckets - 1; ++i) {
    // Buckets are added only while their whole range lies below edge. If edge falls inside a
    // bucket, that bucket is left out and the count comes out low.
    if (UpperEdgeMicros(i) > static_cast<uint64_t>(edge.count())) break;
    below += buckets_[i];
  }
  return below;
}

uint64_t DeliveryCounts::Answered() const {
  uint64_t sum = 0;
  for (uint64_t n : answers) sum += n;
  return sum;
}

uint64_t DeliveryCounts::Failed() const {
  uint64_t sum = 0;
  for (uint64_t n : failures) sum += n;
  return sum;
}

void DeliveryCounts::Merge(const DeliveryCounts& other) {
  sent += other.sent;
  for (std::size_t i = 0; i < kStatusClasses; ++i) answers[i] += other.answers[i];
  for (std::size_t i = 0; i < kFailureKinds; ++i) failures[i] += other.failures[i];
  answer_time.Merge(other.answer_time);
  lateness.Merge(other.lateness);
}

/// The figures of one destination; kept apart so that a change of
/// destination during a run shows what each collector did.
struct SimulatorStats::Destination {
  std::string name;
  DeliveryCounts counts;
};

// Kept out of line because destroying vector<unique_ptr<Destination>> needs Destination complete,
// and it is complete only in this file.
SimulatorStats::SimulatorStats() = default;
SimulatorStats::~SimulatorStats() = default;

void SimulatorStats::Answered(std::string_view destination, int status, nanoseconds answer_time,
                              nanoseconds lateness, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  DeliveryCounts& counts = countsFor(destination);
  ++counts.sent;
  ++counts.answers[static_cast<std::size_t>(ClassOf(status))];
  counts.answer_time.Add(answer_time);
  counts.lateness.Add(lateness);
  countSecond(now);
}

void SimulatorStats::Failed(std::string_view destination, FailureKind kind, std::string_view error,
                            nanoseconds lateness, Clock::time_point now) {
  // The wall-clock time is read before the lock is taken, so any wait for mu_ does not shift the
  // recorded error time.
  const auto wall = std::chrono::system_clock::now();
  std::lock_guard<std::mutex> lock(mu_);
  DeliveryCounts& counts = countsFor(destination);
  ++counts.sent;
  ++counts.failures[static_cast<std::size_t>(kind)];
  counts.lateness.Add(lateness);
  countSecond(now);
  last_error_.assign(error);
  last_error_time_ = wall;
}

void SimulatorStats::Dropped(uint64_t ticks) {
  std::lock_guard<std::mutex> lock(mu_);
  dropped_ += ticks;
}

void SimulatorStats::RunStarted(int64_t devices, nanoseconds interval, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  running_ = true;
  devices_ = devices;
  interval_ = interval;
  run_start_ = now;
}

void SimulatorStats::RunStopped() {
  std::lock_guard<std::mutex> lock(mu_);
  running_ = false;
}

void SimulatorStats::DestinationSet(std::string_view destination) {
  std::lock_guard<std::mutex> lock(mu_);
  shown_destination_.assign(destination);
}

DeliveryCounts& SimulatorStats::countsFor(std::string_view destination) {
  // Fast path: successive deliveries usually go to the same destination, so the last match is
  // checked before the linear search.
  if (!destinations_.empty() && destinations_[current_]->name == destination) {
    return destinations_[current_]->counts;
  }
  for (std::size_t i = 0; i < destinations_.size(); ++i) {
    if (destinations_[i]->name == destination) {
      current_ = i;
      return destinations_[i]->counts;
    }
  }
  // After kMaxDestinations entries, a new name relabels the last entry instead of adding one. The
  // figures already in that entry stay and are merged with those of every later destination.
  if (destinations_.size() < kMaxDestinations) {
    destinations_.push_back(std::make_unique<Destination>());
    destinations_.back()->name.assign(destination);
  } else {
    // The last entry collects every destination beyond the limit.
    destinations_.back()->name.assign(kOtherDestinations);
  }
  current_ = destinations_.size() - 1;
  return destinations_[current_]->counts;
}

void SimulatorStats::countSecond(Clock::time_point now) {
  const int64_t number = WholeSeconds(now);
  // The ring has kRateSeconds + 1 slots, so the second in progress and the ten before it each keep
  // a slot. A slot that still holds an older second is reset before counting.
  Second& second = seconds_[static_cast<std::size_t>(number) % seconds_.size()];
  if (second.number != number) second = Second{number, 0};
  ++second.count;
}

double SimulatorStats::rate(Clock::time_point now) const {
  const int64_t current = WholeSeconds(now);
  int64_t window = static_cast<int64_t>(kRateSeconds);
  // Right after a start the window shrinks to the whole seconds the run has lasted, but never
  // below 1, so the divisor is never zero.
  if (run_start_) window = std::clamp<int64_t>(current - WholeSeconds(*run_start_), 1, window);
  uint64_t sum = 0;
  for (const Second& second : seconds_) {
    // The current second is incomplete and is left out. Slots left over from older seconds fail
    // the number range and add nothing.
    if (second.number >= current - window && second.number < current) sum += second.count;
  }
  return static_cast<double>(sum) / static_cast<double>(window);
}

StatsSnapshot SimulatorStats::Snapshot(Clock::time_point now) const {
  StatsSnapshot snapshot;
  std::lock_guard<std::mutex> lock(mu_);
  snapshot.running = running_;
  snapshot.devices = devices_;
  snapshot.interval = interval_;
  snapshot.destination = shown_destination_;
  // When DestinationSet was never called, the name of the destination delivered to last is shown
  // instead.
  if (snapshot.destination.empty() && !destinations_.empty()) {
    snapshot.destination = destinations_[current_]->name;
  }
  for (const auto& destination : destinations_) snapshot.total.Merge(destination->counts);
  // With only one entry the total already says everything, so by_destination stays empty.
  if (destinations_.size() > 1) {
    for (const auto& destination : destinations_) {
      snapshot.by_destination.emplace_back(destination->name, destination->counts);
    }
  }
  snapshot.dropped = dropped_;
  snapshot.rate = rate(now);
  snapshot.last_error = last_error_;
  snapshot.last_error_time = last_error_time_;
  return snapshot;
}

}  // namespace framework
