/*
 * Tests the histogram's bucket edges and precision, SimulatorStats counting, the rate window and
 * locking under concurrent calls. It then runs the real SendLoop against loopback collectors that
 * answer, stay silent, hang up or do not exist. The unit tests feed SimulatorStats steady-clock
 * time points they construct, so second boundaries are exact. The engine tests drive a run through
 * RunUntil and check the snapshot taken after the loop has stopped.
 */
#include "framework/stats.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "framework/delivery.h"
#include "framework/log.h"
#include "framework/sendloop.h"
#include "framework/testing/http_collector.h"

namespace framework {
namespace {

using namespace std::chrono_literals;
using Clock = SimulatorStats::Clock;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

// Builds a time point at a chosen offset from the steady clock's epoch, so whole-second arithmetic
// in rate() is predictable.
Clock::time_point At(std::chrono::milliseconds since) { return Clock::time_point(since); }

// ---------------------------------------------------------------------------
// The histogram: bucket edges and the precision it promises.

TEST(DurationHistogramTest, EveryValueLiesInABucketAtMostATenthWide) {
  // Values sit on and next to decade and bucket edges; 99999999 is the last microsecond below the
  // overflow bucket.
  for (uint64_t us : {0ull, 1ull, 9ull, 10ull, 11ull, 99ull, 100ull, 109ull, 110ull, 999ull, 1000ull,
                      12345ull, 999999ull, 9999999ull, 99999999ull}) {
    SCOPED_TRACE(us);
    const std::size_t bucket = DurationHistogram::BucketOf(us);
    ASSERT_LT(bucket, DurationHistogram::kBuckets - 1);
    const uint64_t upper = DurationHistogram::UpperEdgeMicros(bucket);
    EXPECT_GT(upper, us);
    // Example: 109 µs falls in bucket 100-110, and 110 <= 109 + 10 + 1 holds.
    EXPECT_LE(upper, us + us / 10 + 1);
    if (bucket > 0) {
      // The previous bucket ends at or below us, so BucketOf picked the first bucket that can hold
      // it.
      EXPECT_LE(DurationHistogram::UpperEdgeMicros(bucket - 1), us);
    }
  }
  EXPECT_EQ(DurationHistogram::BucketOf(100000000), DurationHistogram::kBuckets - 1);
  EXPECT_EQ(DurationHistogram::BucketOf(UINT64_MAX), DurationHistogram::kBuckets - 1);
}

TEST(DurationHistogramTest, QuantilesNeverBelowAndAtMostATenthAboveTheTruth) {
  DurationHistogram histogram;
  EXPECT_EQ(histogram.Quantile(0.5), 0ns);
  // 1 ms .. 1000 ms, one value each, added in a scrambled order.
  for (int i = 0; i < 1000; ++i) histogram.Add(std::chrono::milliseconds((i * 7919) % 1000 + 1));
  EXPECT_EQ(histogram.Count(), 1000u);
  EXPECT_EQ(histogram.Max(), 1000ms);
  // 1 + 2 + ... + 1000 = 500500 ms.
  EXPECT_EQ(histogram.Sum(), std::chrono::milliseconds(500500));
  struct Case {
    double q;
    nanoseconds truth;
  } cases[] = {{0.5, 500ms}, {0.9, 900ms}, {0.99, 990ms}, {1.0, 1000ms}, {0.0, 1ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.q);
    const nanoseconds got = histogram.Quantile(c.q);
    EXPECT_GE(got, c.truth);
    EXPECT_LE(got, c.truth + c.truth / 10);
  }
  // Counts below an edge of the 1-2.5-5 series are exact; negative values count as zero.
  EXPECT_EQ(histogram.CountBelow(250000us), 249u);
  EXPECT_EQ(histogram.CountBelow(2500000us), 1000u);
  histogram.Add(-5ms);
  // The -5 ms value was clamped to 0 and landed in bucket 0, whose upper edge is 1 µs.
  EXPECT_EQ(histogram.CountBelow(1us), 1u);
  // A value beyond the last edge is reported as the largest seen.
  histogram.Add(200s);
  // 200 s lands in the overflow bucket, so Quantile returns Max itself.
  EXPECT_EQ(histogram.Quantile(1.0), 200s);
}

// ---------------------------------------------------------------------------
// One simulator's figures.

TEST(SimulatorStatsTest, CountsAnswersByClassFailuresByKindAndDroppedTicks) {
  SimulatorStats stats;
  // Expected classes: 200, 204, 299 are 2xx; 301, 308 are 3xx; 404 is 4xx; 500, 503, 599 are 5xx;
  // 100, 600, 0 are other.
  for (int status : {200, 204, 299, 301, 308, 404, 500, 503, 599, 100, 600, 0}) {
    stats.Answered("127.0.0.1:8100", status, 2ms, 1ms, At(1000ms));
  }
  stats.Failed("127.0.0.1:8100", FailureKind::kConnect, "Post \"x\": refused", 0ms, At(1000ms));
  stats.Failed("127.0.0.1:8100", FailureKind::kTimeout, "Post \"x\": timeout", 0ms, At(1000ms));
  stats.Failed("127.0.0.1:8100", FailureKind::kTimeout, "Post \"x\": timed out", 0ms, At(1000ms));
  stats.Dropped(3);
  stats.Dropped(4);

  const StatsSnapshot snapshot = stats.Snapshot(At(1000ms));
  const DeliveryCounts& total = snapshot.total;
  // Twelve answers and three failures; dropped ticks are counted apart and not as sent.
  EXPECT_EQ(total.sent, 15u);
  EXPECT_EQ(total.Answered(), 12u);
  EXPECT_EQ(total.Failed(), 3u);
  EXPECT_EQ(total.answers, (std::array<uint64_t, kStatusClasses>{3, 2, 1, 3, 3}));
  EXPECT_EQ(total.failures, (std::array<uint64_t, kFailureKinds>{1, 2, 0, 0}));
  EXPECT_EQ(total.answer_time.Count(), 12u);  // failures have no answer time
  EXPECT_EQ(total.lateness.Count(), 15u);
  EXPECT_EQ(snapshot.dropped, 7u);
  // Only the text of the latest Failed call is kept.
  EXPECT_EQ(snapshot.last_error, "Post \"x\": timed out");
  ASSERT_TRUE(snapshot.last_error_time.has_value());
  EXPECT_LE(*snapshot.last_error_time, std::chrono::system_clock::now());
  EXPECT_EQ(snapshot.destination, "127.0.0.1:8100");
  EXPECT_TRUE(snapshot.by_destination.empty());  // one destination: nothing to tell apart
}

TEST(SimulatorStatsTest, RunDataAndDestinationsTellApartWhereTheRunChangedIt) {
  SimulatorStats stats;
  EXPECT_FALSE(stats.Snapshot().running);
  // The shown destination is set explicitly, so Snapshot reports it rather than falling back to
  // the last delivered entry.
  stats.DestinationSet("user:***@a:1");
  stats.RunStarted(500, 2s, At(0ms));
  stats.Answered("user:***@a:1", 200, 1ms, 0ms, At(10ms));
  stats.Answered("b:2", 500, 1ms, 0ms, At(10ms));
  stats.Answered("b:2", 500, 1ms, 0ms, At(10ms));
  stats.Failed("user:***@a:1", FailureKind::kBroken, "broken", 0ms, At(10ms));

  StatsSnapshot snapshot = stats.Snapshot(At(20ms));
  EXPECT_TRUE(snapshot.running);
  EXPECT_EQ(snapshot.devices, 500);
  EXPECT_EQ(snapshot.interval, 2s);
  EXPECT_EQ(snapshot.destination, "user:***@a:1");
  EXPECT_EQ(snapshot.total.sent, 4u);
  ASSERT_EQ(snapshot.by_destination.size(), 2u);
  EXPECT_EQ(snapshot.by_destination[0].first, "user:***@a:1");
  EXPECT_EQ(snapshot.by_destination[0].second.sent, 2u);
  EXPECT_EQ(snapshot.by_destination[0].second.Failed(), 1u);
  EXPECT_EQ(snapshot.by_destination[1].first, "b:2");
  // Index 3 is the 5xx class.
  EXPECT_EQ(snapshot.by_destination[1].second.answers[3], 2u);

  // Destinations beyond the limit share one entry; nothing is lost from the total.
  for (int i = 0; i < 20; ++i) {
    // Entries a and b plus host0..host5 fill all eight slots. host6..host19 relabel the last
    // entry, which ends with host5's delivery plus fourteen more, 15 in all.
    stats.Answered("host" + std::to_string(i), 200, 1ms, 0ms, At(10ms));
  }
  stats.RunStopped();
  snapshot = stats.Snapshot(At(20ms));
  EXPECT_FALSE(snapshot.running);
  // RunStopped clears only running_; the run's device count and interval stay.
  EXPECT_EQ(snapshot.devices, 500);  // the last run's
  ASSERT_EQ(snapshot.by_destination.size(), SimulatorStats::kMaxDestinations);
  EXPECT_EQ(snapshot.by_destination.back().first, SimulatorStats::kOtherDestinations);
  EXPECT_EQ(snapshot.by_destination.back().second.sent, 20u - (SimulatorStats::kMaxDestinations - 3));
  // The four earlier deliveries plus twenty.
  EXPECT_EQ(snapshot.total.sent, 24u);
}

TEST(SimulatorStatsTest, RateCoversTheLastTenWholeSecondsOrTheRunSoFar) {
  SimulatorStats stats;
  stats.RunStarted(1, 1s, At(100000ms));
  const auto rate_at = [&stats](int64_t ms) {
    return stats.Snapshot(At(std::chrono::milliseconds(ms))).rate;
  };
  // Second k of the run (k = 0, 1, ...) sees k + 1 deliveries.
  const auto deliver_seconds = [&stats](int from, int to) {
    for (int second = from; second < to; ++second) {
      for (int i = 0; i <= second; ++i) {
        // Each delivery is stamped half a second into its second, so WholeSeconds gives 100 +
        // second.
        stats.Answered("d", 200, 1ms, 0ms, At(std::chrono::milliseconds(100500 + second * 1000)));
      }
    }
  };
  // At the start the window clamps to 1 second, and second 99 holds nothing.
  EXPECT_DOUBLE_EQ(rate_at(100000), 0);  // nothing whole yet
  deliver_seconds(0, 3);
  EXPECT_DOUBLE_EQ(rate_at(103000), 6.0 / 3);  // the run so far: 1+2+3 in three seconds
  deliver_seconds(3, 15);
  // Second k holds k + 1 deliveries, so seconds 5..14 hold 6 + ... + 15 = 105 over a full window
  // of 10.
  EXPECT_DOUBLE_EQ(rate_at(115000), 105.0 / 10);  // seconds 5..14: 6+...+15
  EXPECT_DOUBLE_EQ(rate_at(115999), 105.0 / 10);
  // The window is seconds 110..119, and only 110..114 had deliveries: 11 + 12 + 13 + 14 + 15 = 65.
  EXPECT_DOUBLE_EQ(rate_at(120000), 65.0 / 10);  // seconds 10..14 only
  // The old slots still hold counts, but their second numbers lie outside 190..199.
  EXPECT_DOUBLE_EQ(rate_at(200000), 0);          // long after
}

TEST(SimulatorStatsTest, CallsFromSeveralThreadsLoseNothing) {
  SimulatorStats stats;
  constexpr int kThreads = 4;
  constexpr int kEach = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&stats, t] {
      for (int i = 0; i < kEach; ++i) {
        if (i % 5 == 0) {
          // Every fifth call fails, 1000 per thread, and every hundredth call also drops a tick,
          // 50 per thread.
          stats.Failed(t % 2 ? "a" : "b", FailureKind::kConnect, "refused", 0ms, Clock::now());
        } else {
          stats.Answered(t % 2 ? "a" : "b", 200, 1ms, 0ms, Clock::now());
        }
        if (i % 100 == 0) stats.Dropped(1);
      }
    });
  }
  // Snapshots taken while the writers run exercise the lock from the reading side.
  for (int i = 0; i < 50; ++i) (void)stats.Snapshot();
  for (std::thread& thread : threads) thread.join();
  const StatsSnapshot snapshot = stats.Snapshot();
  EXPECT_EQ(snapshot.total.sent, uint64_t{kThreads * kEach});
  EXPECT_EQ(snapshot.total.Failed(), uint64_t{kThreads * kEach / 5});
  EXPECT_EQ(snapshot.dropped, uint64_t{kThreads * kEach / 100});
}

// ---------------------------------------------------------------------------
// Counted as the engine delivers to collectors on loopback.

Encoded EmptyDocument(const Identity&) { return Encoded{"{}", ""}; }

/// Runs `loop` every `period` until its figures satisfy `enough` (or 30 s
/// pass), stops it and returns the figures as they stand after the stop.
StatsSnapshot RunUntil(SendLoop& loop, std::chrono::milliseconds period,
                       const std::function<bool(const StatsSnapshot&)>& enough) {
  std::thread run([&loop, period] { loop.Run(period); });
  const auto give_up = Clock::now() + 30s;
  while (!enough(loop.Stats().Snapshot()) && Clock::now() < give_up) std::this_thread::sleep_for(10ms);
  while (!loop.Stats().Snapshot().running && Clock::now() < give_up) std::this_thread::sleep_for(1ms);
  loop.Stop();
  run.join();
  // Taken after join, so the run is over and running reads false.
  return loop.Stats().Snapshot();
}

class DeliveryCountsTest : public ::testing::Test {
 protected:
  DeliveryCountsTest() { log_.Open((testing::TempDir() + "stats_test.log").c_str()); }
  // Undoes the 300 ms exchange limit set by the failure test, so it does not carry over into later
  // tests.
  ~DeliveryCountsTest() override { SetExchangeLimitForTesting(0ms); }

  Logger log_;
  SendLoop loop_{log_, &EmptyDocument, Identity{"Test", "192.0.2.1"}};
};

TEST_F(DeliveryCountsTest, AnswersOfEveryClassAreCountedAndTimed) {
  std::atomic<int> requests{0};
  testhttp::HttpCollector collector([&requests](const testhttp::ReceivedRequest&) {
    static constexpr int kStatuses[] = {204, 302, 404, 503};  // a 302 without a location is final
    // Each request takes the next status in turn; the last field leaves hang off.
    return testhttp::CannedAnswer{kStatuses[requests++ % 4], {}, "", false};
  });
  loop_.SetDestinationIP(collector.address());
  const StatsSnapshot figures =
      RunUntil(loop_, 20ms, [](const StatsSnapshot& s) { return s.total.Answered() >= 8; });
  EXPECT_FALSE(figures.running);
  EXPECT_EQ(figures.devices, 1);
  EXPECT_EQ(figures.destination, collector.address());
  // After the stop, every request the collector saw was counted as one ended delivery.
  EXPECT_EQ(figures.total.sent, static_cast<uint64_t>(requests.load()));
  EXPECT_EQ(figures.total.Failed(), 0u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_GE(figures.total.answers[i], 2u) << StatusClassName(StatusClass(i));
  EXPECT_EQ(figures.total.answer_time.Count(), figures.total.sent);
  EXPECT_GT(figures.total.answer_time.Max(), 0ns);
  EXPECT_EQ(figures.last_error, "");
}

TEST_F(DeliveryCountsTest, FailuresAreCountedByKindWithTheLastError) {
  testhttp::HttpCollector silent([](const testhttp::ReceivedRequest&) {
    // The true field makes the collector never answer, so the 300 ms exchange limit ends each
    // delivery as a timeout.
    return testhttp::CannedAnswer{200, {}, "", true};
  });
  testhttp::HttpCollector hangup([](const testhttp::ReceivedRequest&) {
    testhttp::CannedAnswer answer;
    answer.hang_up = true;
    return answer;
  });
  struct Case {
    const char* name;
    std::string destination;
    FailureKind kind;
  } cases[] = {
      {"refused", "127.0.0.1:" + std::to_string(testhttp::ClosedLoopbackPort()), FailureKind::kConnect},
      {"no answer within the exchange limit", silent.address(), FailureKind::kTimeout},
      {"closed without an answer", hangup.address(), FailureKind::kBroken},
      {"not a destination", "bad host:1", FailureKind::kRequest},
  };
  SetExchangeLimitForTesting(300ms);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendLoop loop(log_, &EmptyDocument, Identity{"Test", "192.0.2.1"});
    loop.SetDestinationIP(c.destination);
    const auto before = std::chrono::system_clock::now();
    const StatsSnapshot figures =
        RunUntil(loop, 50ms, [](const StatsSnapshot& s) { return s.total.Failed() >= 2; });
    EXPECT_GE(figures.total.failures[static_cast<std::size_t>(c.kind)], 2u);
    // Every failure must be of the single expected kind.
    EXPECT_EQ(figures.total.Failed(), figures.total.failures[static_cast<std::size_t>(c.kind)]);
    EXPECT_EQ(figures.total.Answered(), 0u);
    EXPECT_EQ(figures.total.answer_time.Count(), 0u);
    EXPECT_EQ(figures.total.lateness.Count(), figures.total.sent);
    EXPECT_NE(figures.last_error.find("\"http://" + c.destination + "/v1/data/vq\""), std::string::npos)
        << figures.last_error;
    ASSERT_TRUE(figures.last_error_time.has_value());
    EXPECT_GE(*figures.last_error_time, before);
  }
}

TEST_F(DeliveryCountsTest, ASlowCollectorShowsInAnswerTimeAndDroppedTicks) {
  testhttp::HttpCollector slow([](const testhttp::ReceivedRequest&) {
    // A delivery takes 150 ms against a 40 ms period, so ticks fall due while one is still in
    // flight.
    std::this_thread::sleep_for(150ms);
    return testhttp::CannedAnswer{};
  });
  loop_.SetDestinationIP(slow.address());
  const StatsSnapshot figures = RunUntil(loop_, 40ms, [](const StatsSnapshot& s) {
    return s.total.Answered() >= 3 && s.dropped >= 3;
  });
  EXPECT_GE(figures.total.answers[0], 3u);
  EXPECT_GE(figures.dropped, 3u);
  // Quantile never reports less than the true value, and every answer took at least 150 ms.
  EXPECT_GE(figures.total.answer_time.Quantile(0.5), 150ms);
  EXPECT_GE(figures.total.answer_time.Max(), 150ms);
}

}  // namespace
}  // namespace framework
