#include "framework/sendloop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "framework/generator.h"
#include "framework/log.h"

namespace framework {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr Identity kTestIdentity{"Test", "192.0.2.1"};

// ---------------------------------------------------------------------------
// The loop with delivery replaced.

Encoded okTick(const Identity&) { return Encoded{"{}", ""}; }

/// Fails the first tick after failingTickCalls is set to 0, then succeeds.
std::atomic<int> failingTickCalls{0};
Encoded failFirstTick(const Identity& identity) {
  if (failingTickCalls++ == 0) return Encoded{"", "json: unsupported value: NaN"};
  return okTick(identity);
}

/// Records every delivery: when it started and to which address.
class Deliveries {
 public:
  struct Entry {
    Clock::time_point at;
    std::string address;
  };

  /// A delivery function that records and then takes `busy(n)` (n counts from 1).
  SendLoop::DeliverFn Fn(std::function<milliseconds(size_t)> busy = nullptr,
                         std::function<void(size_t)> during = nullptr) {
    return [this, busy, during](const std::string& address, std::string_view) {
      size_t n;
      {
        std::lock_guard<std::mutex> lock(mu_);
        entries_.push_back({Clock::now(), address});
        n = entries_.size();
        inside_ = true;
      }
      cv_.notify_all();
      if (during) during(n);
      if (busy) std::this_thread::sleep_for(busy(n));
      {
        std::lock_guard<std::mutex> lock(mu_);
        inside_ = false;
        ends_.push_back(Clock::now());
      }
      cv_.notify_all();
    };
  }

  /// Waits (at most a generous while) until `n` deliveries have started.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return entries_.size() >= n; });
  }
  std::vector<Entry> Entries() {
    std::lock_guard<std::mutex> lock(mu_);
    return entries_;
  }
  std::vector<Clock::time_point> Ends() {
    std::lock_guard<std::mutex> lock(mu_);
    return ends_;
  }
  bool Inside() {
    std::lock_guard<std::mutex> lock(mu_);
    return inside_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Entry> entries_;
  std::vector<Clock::time_point> ends_;
  bool inside_ = false;
};

/// A run on its own thread, stopped the way the shell stops it: Stop() again
/// until the thread has left the loop.
class Running {
 public:
  template <class F>
  explicit Running(SendLoop& loop, F run) : loop_(loop), thread_([this, run] {
    run();
    done_ = true;
  }) {}
  ~Running() { StopAndJoin(); }
  void StopAndJoin() {
    while (!done_) {
      loop_.Stop();
      std::this_thread::sleep_for(1ms);
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  SendLoop& loop_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

double msSince(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Upper slack for a tick on a loaded machine; lower bounds need none, since a
// tick never falls due early.
constexpr double kSlackMs = 60;

class SendLoopTest : public ::testing::Test {
 protected:
  Logger log_;
};

TEST_F(SendLoopTest, KeepsTheGridWhenDeliveriesTakeTime) {
  SendLoop loop(log_, &okTick, kTestIdentity);
  Deliveries d;
  loop.SetDeliverForTesting(d.Fn([](size_t) { return 40ms; }));  // 40% of the period
  const Clock::time_point t0 = Clock::now();
  Running run(loop, [&] { loop.Run(100ms); });
  ASSERT_TRUE(d.WaitFor(5));
  run.StopAndJoin();
  const auto entries = d.Entries();
  ASSERT_GE(entries.size(), 5u);
  for (size_t k = 1; k <= 5; ++k) {
    // A loop that re-arms after each delivery would be 40 ms later per tick.
    const double at = msSince(t0, entries[k - 1].at);
    EXPECT_GE(at, 100.0 * k) << "tick " << k;
    EXPECT_LT(at, 100.0 * k + kSlackMs) << "tick " << k;
  }
}

TEST_F(SendLoopTest, SlowDeliveryCollapsesTicksThenReturnsToTheGrid) {
  SendLoop loop(log_, &okTick, kTestIdentity);
  Deliveries d;
  // The first delivery spans the ticks at 300 and 450 ms and ends near 530 ms.
  loop.SetDeliverForTesting(d.Fn([](size_t n) { return n == 1 ? 380ms : 0ms; }));
  const Clock::time_point t0 = Clock::now();
  Running run(loop, [&] { loop.Run(150ms); });
  ASSERT_TRUE(d.WaitFor(3));
  run.StopAndJoin();
  const auto entries = d.Entries();
  const auto ends = d.Ends();
  ASSERT_GE(entries.size(), 3u);
  ASSERT_GE(ends.size(), 1u);
  // One collapsed tick, taken as soon as the slow delivery has ended...
  EXPECT_LT(msSince(ends[0], entries[1].at), kSlackMs / 2);
  // ...then the original grid (600 ms when on time), neither a burst right
  // after it nor a full period after it.
  const double collapsed = msSince(t0, entries[1].at);
  const double nextGridPoint = 150.0 * (static_cast<int>(collapsed / 150.0) + 1);
  EXPECT_GE(msSince(t0, entries[2].at), nextGridPoint);
  EXPECT_LT(msSince(t0, entries[2].at), nextGridPoint + kSlackMs);
}

TEST_F(SendLoopTest, StopDuringDeliveryWaitsForItAndNothingFollows) {
  SendLoop loop(log_, &okTick, kTestIdentity);
  Deliveries d;
  loop.SetDeliverForTesting(d.Fn([](size_t) { return 150ms; }));
  Running run(loop, [&] { loop.Run(30ms); });
  ASSERT_TRUE(d.WaitFor(1));
  loop.Stop();
  EXPECT_FALSE(d.Inside());
  EXPECT_EQ(d.Ends().size(), d.Entries().size());
  const size_t delivered = d.Entries().size();
  std::this_thread::sleep_for(100ms);  // more than three periods
  EXPECT_EQ(d.Entries().size(), delivered);
  run.StopAndJoin();
}

TEST_F(SendLoopTest, StopBeforeTheFirstTickEndsTheRunWithoutDelivery) {
  struct Case {
    const char* name;
    int32_t interval;
    milliseconds before;  // between launching the run and the first Stop
  };
  const Case cases[] = {
      {"stop right after launch", 1, 0ms},
      {"stop while waiting", 1, 20ms},
      {"longest interval", 2147483647, 0ms},
      {"longest interval while waiting", 2147483647, 20ms},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 5; ++round) {
      SendLoop loop(log_, &okTick, kTestIdentity);
      Deliveries d;
      loop.SetDeliverForTesting(d.Fn());
      {
        Running run(loop, [&] { loop.Start(c.interval); });
        std::this_thread::sleep_for(c.before);
        run.StopAndJoin();
      }
      EXPECT_TRUE(d.Entries().empty()) << c.name;
      loop.Stop();  // a second stop returns at once
    }
  }
}

TEST_F(SendLoopTest, StopWithoutRunAndNonPositiveIntervalsReturnAtOnce) {
  SendLoop loop(log_, &okTick, kTestIdentity);
  Deliveries d;
  loop.SetDeliverForTesting(d.Fn());
  loop.Stop();
  for (int32_t interval : {0, -1, -2147483647 - 1}) {
    loop.Start(interval);
    loop.Stop();  // nothing of the refused start is left to stop
  }
  loop.Run(0ns);
  loop.Run(-1ns);
  loop.Stop();
  EXPECT_TRUE(d.Entries().empty());
}

TEST_F(SendLoopTest, RestartUsesTheNewPeriodFromItsOwnStart) {
  SendLoop loop(log_, &okTick, kTestIdentity);
  Deliveries d;
  loop.SetDeliverForTesting(d.Fn());
  {
    Running run(loop, [&] { loop.Run(20ms); });
    ASSERT_TRUE(d.WaitFor(1));
  }
  const size_t first = d.Entries().size();
  const Clock::time_point t1 = Clock::now();
  Running run(loop, [&] { loop.Run(120ms); });
  ASSERT_TRUE(d.WaitFor(first + 2));
  run.StopAndJoin();
  const auto entries = d.Entries();
  for (size_t k = 1; k <= 2; ++k) {
    const double at = msSince(t1, entries[first + k - 1].at);
    EXPECT_GE(at, 120.0 * k) << "tick " << k;
    EXPECT_LT(at, 120.0 * k + kSlackMs) << "tick " << k;
  }
}

TEST_F(SendLoopTest, DestinationChangeAppliesFromTheNextDelivery) {
  SendLoop loop(log_, &okTick, kTestIdentity);
  EXPECT_EQ(loop.Destination(), kDefaultDestination);
  Deliveries d;
  // Changed while a delivery is under way: that delivery keeps its address.
  loop.SetDeliverForTesting(d.Fn(nullptr, [&](size_t n) {
    if (n == 1) loop.SetDestinationIP("127.0.0.1:9000");
    if (n == 2) loop.SetDestinationIP("");
  }));
  Running run(loop, [&] { loop.Run(20ms); });
  ASSERT_TRUE(d.WaitFor(3));
  run.StopAndJoin();
  const auto entries = d.Entries();
  EXPECT_EQ(entries[0].address, kDefaultDestination);
  EXPECT_EQ(entries[1].address, "127.0.0.1:9000");
  EXPECT_EQ(entries[2].address, kDefaultDestination);

  // The address outlives a run: it is untouched by stop and start.
  loop.SetDestinationIP("localhost:9100");
  {
    Running again(loop, [&] { loop.Run(20ms); });
    ASSERT_TRUE(d.WaitFor(entries.size() + 1));
  }
  EXPECT_EQ(d.Entries().back().address, "localhost:9100");
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(SendLoopTest, EncodingFailureIsLoggedAndTheNextTickProceeds) {
  const std::string path =
      ::testing::TempDir() + "sendloop_marshal_" + std::to_string(::getpid()) + ".log";
  std::remove(path.c_str());
  log_.Open(path.c_str());
  failingTickCalls = 0;
  SendLoop loop(log_, &failFirstTick, kTestIdentity);
  Deliveries d;
  loop.SetDeliverForTesting(d.Fn());
  {
    Running run(loop, [&] { loop.Run(20ms); });
    ASSERT_TRUE(d.WaitFor(1));
  }
  EXPECT_GE(failingTickCalls.load(), 2);
  const std::string text = readFile(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find(" level=ERROR msg=\"Error marshalling JSON:\" "
                      "error=\"json: unsupported value: NaN\"\n"),
            std::string::npos)
      << text;
  std::remove(path.c_str());
}

}  // namespace
}  // namespace framework
