#include "framework/scheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace framework {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// ---------------------------------------------------------------------------
// One timer on its own: exact, no waiting.

TEST(TickerTest, TakingATickMovesToTheNextGridPointAfterIt) {
  const Clock::time_point t0{};
  struct Case {
    const char* name;
    milliseconds takenAt;  // after t0, period 100 ms
    milliseconds nextDue;
    uint64_t dropped;
  };
  const Case cases[] = {
      {"taken on time", 100ms, 200ms, 0},
      {"taken a little late keeps the grid", 130ms, 200ms, 0},
      {"overrun of two periods collapses into one tick", 350ms, 400ms, 2},
      {"taken exactly on a later grid point", 300ms, 400ms, 2},
  };
  for (const Case& c : cases) {
    Ticker ticker(t0, 100ms);
    EXPECT_EQ(ticker.due, t0 + 100ms) << c.name;
    EXPECT_FALSE(ticker.Pending(t0 + 99ms)) << c.name;
    ASSERT_TRUE(ticker.Pending(t0 + c.takenAt)) << c.name;
    EXPECT_EQ(ticker.Take(t0 + c.takenAt), c.dropped) << c.name;
    EXPECT_EQ(ticker.due, t0 + c.nextDue) << c.name;
    EXPECT_FALSE(ticker.Pending(t0 + c.takenAt)) << c.name;
  }
}

TEST(TickerTest, LongestIntervalDoesNotOverflow) {
  const std::chrono::nanoseconds period(int64_t{2147483647} * 1'000'000'000);
  const Clock::time_point t0 = Clock::now();
  Ticker ticker(t0, period);
  EXPECT_GT(ticker.due, t0);
  ticker.Take(t0 + period);
  EXPECT_EQ(ticker.due, t0 + 2 * period);
}

TEST(SpreadOffsetTest, SpreadsDevicesEvenlyOverOnePeriod) {
  EXPECT_EQ(SpreadOffset(1s, 0, 1), 0ns);
  EXPECT_EQ(SpreadOffset(1s, 0, 4), 0ns);
  EXPECT_EQ(SpreadOffset(1s, 1, 4), 250ms);
  EXPECT_EQ(SpreadOffset(1s, 3, 4), 750ms);
  EXPECT_EQ(SpreadOffset(10ns, 2, 3), 6ns);  // 20/3, rounded down
  // The longest period with the most devices stays exact and below one period.
  const std::chrono::nanoseconds longest(int64_t{2147483647} * 1'000'000'000);
  const uint32_t most = (1u << 20) - 1;
  // floor(L·(m-1)/m) = L - ceil(L/m), which needs no wider integer.
  const int64_t exact = longest.count() - (longest.count() + most - 1) / most;
  EXPECT_EQ(SpreadOffset(longest, most - 1, most).count(), exact);
}

// ---------------------------------------------------------------------------
// Many devices on one scheduler, driven by a fake clock.

class SchedulerTest : public ::testing::Test {
 protected:
  /// Makes `n` devices spread over `period` from t0.
  void Fleet(uint32_t n, std::chrono::nanoseconds period) {
    for (uint32_t i = 0; i < n; ++i) devices_.emplace_back(t0 + SpreadOffset(period, i, n), period);
    for (DeviceClock& d : devices_) scheduler_.Arm(&d);
  }
  size_t Index(const DeviceClock* d) const { return static_cast<size_t>(d - devices_.data()); }

  /// Every tick due at `now`, as (device index, grid point after t0).
  std::vector<std::pair<size_t, milliseconds>> Due(milliseconds now) {
    std::vector<std::pair<size_t, milliseconds>> out;
    TakenTick taken;
    while (DeviceClock* d = scheduler_.TakeDue(t0 + now, taken)) {
      out.emplace_back(Index(d), std::chrono::duration_cast<milliseconds>(taken.grid - t0));
    }
    return out;
  }

  const Clock::time_point t0{};
  std::vector<DeviceClock> devices_;
  Scheduler scheduler_;
};

TEST_F(SchedulerTest, DevicesKeepTheirOwnSpreadGrids) {
  devices_.reserve(4);
  Fleet(4, 100ms);
  EXPECT_EQ(scheduler_.NextDue(), t0 + 100ms);  // the first device keeps start + period
  EXPECT_TRUE(Due(99ms).empty());
  using Ticks = std::vector<std::pair<size_t, milliseconds>>;
  EXPECT_EQ(Due(100ms), (Ticks{{0, 100ms}}));
  EXPECT_EQ(Due(175ms), (Ticks{{1, 125ms}, {2, 150ms}, {3, 175ms}}));
  // Each delivery ends before its next grid point: back on the timer.
  TakenTick taken;
  for (DeviceClock& d : devices_) EXPECT_FALSE(scheduler_.Finished(&d, t0 + 180ms, taken));
  EXPECT_EQ(scheduler_.NextDue(), t0 + 200ms);
  EXPECT_EQ(Due(300ms), (Ticks{{0, 200ms}, {1, 225ms}, {2, 250ms}, {3, 275ms}}));
}

TEST_F(SchedulerTest, TicksDueDuringADeliveryCollapseIntoOneAndTheRestAreDropped) {
  devices_.reserve(1);
  Fleet(1, 100ms);
  TakenTick taken;
  ASSERT_NE(scheduler_.TakeDue(t0 + 100ms, taken), nullptr);
  EXPECT_EQ(taken.dropped, 0u);
  // In flight: the device is off the timer, however much time passes.
  EXPECT_FALSE(scheduler_.NextDue().has_value());
  EXPECT_EQ(scheduler_.TakeDue(t0 + 450ms, taken), nullptr);

  struct Case {
    const char* name;
    milliseconds ends;
    bool at_once;
    milliseconds grid;  // of the tick sent at once
    uint64_t dropped;
    milliseconds next_due;
  };
  const Case cases[] = {
      {"ends before the next grid point", 150ms, false, 0ms, 0, 200ms},
      {"one tick fell due: sent at once", 230ms, true, 200ms, 0, 300ms},
      {"three fell due: one sent, two dropped", 470ms, true, 200ms, 2, 500ms},
      {"ends exactly on a grid point", 400ms, true, 200ms, 2, 500ms},
  };
  for (const Case& c : cases) {
    DeviceClock d(t0, 100ms);
    scheduler_.Arm(&d);
    ASSERT_EQ(scheduler_.TakeDue(t0 + 100ms, taken), &d) << c.name;
    TakenTick sent;
    EXPECT_EQ(scheduler_.Finished(&d, t0 + c.ends, sent), c.at_once) << c.name;
    if (c.at_once) {
      EXPECT_TRUE(d.in_flight) << c.name;
      EXPECT_EQ(sent.grid, t0 + c.grid) << c.name;
      EXPECT_EQ(sent.dropped, c.dropped) << c.name;
      EXPECT_FALSE(scheduler_.NextDue().has_value()) << c.name;
      EXPECT_FALSE(scheduler_.Finished(&d, t0 + c.ends + 1ms, sent)) << c.name;
    }
    EXPECT_EQ(d.ticker.due, t0 + c.next_due) << c.name;
    EXPECT_EQ(scheduler_.NextDue(), t0 + c.next_due) << c.name;
    scheduler_.Disarm([&](DeviceClock* x) { return x == &d; });
  }
}

TEST_F(SchedulerTest, StoppedDevicesTakeNothingMore) {
  devices_.reserve(3);
  Fleet(3, 90ms);
  TakenTick taken;
  DeviceClock* first = scheduler_.TakeDue(t0 + 90ms, taken);
  ASSERT_EQ(first, &devices_[0]);
  // The run stops while device 0 is in flight: the waiting ones leave the
  // timer, and the one in flight takes no tick when its delivery ends, even
  // though ticks fell due meanwhile.
  for (DeviceClock& d : devices_) d.stopped = true;
  scheduler_.Disarm([](DeviceClock* d) { return d->stopped; });
  EXPECT_EQ(scheduler_.waiting(), 0u);
  EXPECT_FALSE(scheduler_.Finished(first, t0 + 500ms, taken));
  EXPECT_FALSE(first->in_flight);
  EXPECT_EQ(scheduler_.waiting(), 0u);
  EXPECT_EQ(scheduler_.TakeDue(t0 + 10s, taken), nullptr);
}

}  // namespace
}  // namespace framework
