#include "framework/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/delivery.h"
#include "framework/log.h"
#include "framework/random.h"
#include "framework/record.h"
#include "framework/replay.h"
#include "framework/sendloop.h"
#include "framework/testing/http_collector.h"
#include "framework/timestamp.h"

namespace framework {
namespace {

using namespace std::chrono_literals;
using testhttp::CannedAnswer;
using testhttp::HttpCollector;
using testhttp::ReceivedRequest;

constexpr Identity kTestIdentity{"Test", "192.0.2.1"};

/// A document that only names its device.
Encoded IdentityTick(const Identity& identity) {
  return Encoded{std::string(identity.TargetID) + " " + identity.TargetIP, ""};
}

/// A run of a loop on its own thread, stopped (and timed) the way the shell
/// stops it.
class Running {
 public:
  Running(SendLoop& loop, std::chrono::nanoseconds period) : loop_(loop) {
    thread_ = std::thread([this, period] {
      loop_.Run(period);
      done_ = true;
    });
  }
  ~Running() { Stop(); }
  /// Stops the run and returns how long Stop() took.
  std::chrono::steady_clock::duration Stop() {
    const auto begin = std::chrono::steady_clock::now();
    while (!done_) {
      loop_.Stop();
      std::this_thread::sleep_for(1ms);
    }
    if (thread_.joinable()) thread_.join();
    return std::chrono::steady_clock::now() - begin;
  }

 private:
  SendLoop& loop_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

/// The distinct documents (device identities) among `requests`.
std::set<std::string> Devices(const std::vector<ReceivedRequest>& requests) {
  std::set<std::string> out;
  for (const ReceivedRequest& r : requests) out.insert(r.body);
  return out;
}

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { log_.Open((::testing::TempDir() + "engine_test.log").c_str()); }
  ~EngineTest() override { SetExchangeLimitForTesting(0ms); }
  Logger log_;
};

TEST(EngineThreadsTest, AFleetTakesTheThreadsItsRateNeeds) {
  struct Case {
    uint32_t devices;
    std::chrono::nanoseconds period;
    std::size_t threads, want;
  } cases[] = {
      {1, 1s, 4, 1},       {5000, 1s, 2, 1},     {12000, 1s, 4, 1},  {12001, 1s, 4, 2},
      {20000, 1s, 2, 2},   {100000, 1s, 4, 4},   {100000, 60s, 4, 1}, {3, 1ns, 4, 3},
      {20000, 500ms, 1, 1}, {2, 0ns, 4, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThreadsForFleet(c.devices, c.period, c.threads), c.want)
        << c.devices << " devices every " << c.period.count() << " ns on " << c.threads << " threads";
  }
}

TEST_F(EngineTest, EveryDeviceSendsWithItsOwnIdentity) {
  // At 400 documents a second the fleet stays on one thread; at 20,000 it is
  // dealt out over several (as many as there are).
  for (auto period : {100ms, 2ms}) {
    SCOPED_TRACE(period.count());
    HttpCollector collector;
    SendLoop loop(log_, &IdentityTick, kTestIdentity);
    loop.SetPosition(7);
    loop.SetRun({40, 5, false});
    loop.SetDestinationIP(collector.address());
    {
      Running run(loop, period);
      ASSERT_TRUE(collector.WaitForRequests(80, 20s));
    }
    const std::set<std::string> devices = Devices(collector.Requests());
    EXPECT_EQ(devices.size(), 40u);
    EXPECT_EQ(devices.count("Test-5 10.112.0.5"), 1u);
    EXPECT_EQ(devices.count("Test-44 10.112.0.44"), 1u);
  }
}

TEST_F(EngineTest, StopWaitsForDeliveriesInFlightBoundedByTheExchangeLimit) {
  HttpCollector collector([](const ReceivedRequest&) {
    CannedAnswer a;
    a.hang = true;
    return a;
  });
  SetExchangeLimitForTesting(1500ms);
  SendLoop loop(log_, &IdentityTick, kTestIdentity);
  loop.SetRun({3, 1, false});
  loop.SetDestinationIP(collector.address());
  Running run(loop, 30ms);
  ASSERT_TRUE(collector.WaitForRequests(3, 20s));
  const auto took = run.Stop();
  // Every hung delivery ran into the limit before Stop returned...
  EXPECT_GE(took, 500ms);
  const size_t sent = collector.Requests().size();
  // ...and none began after it.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(collector.Requests().size(), sent);
}

TEST_F(EngineTest, DestinationChangeReachesEveryDeviceOfAFleet) {
  HttpCollector first;
  HttpCollector second;
  SendLoop loop(log_, &IdentityTick, kTestIdentity);
  loop.SetRun({20, 1, false});
  loop.SetDestinationIP(first.address());
  Running run(loop, 50ms);
  ASSERT_TRUE(first.WaitForRequests(20, 20s));
  loop.SetDestinationIP(second.address());
  ASSERT_TRUE(second.WaitForRequests(40, 20s));
  run.Stop();
  EXPECT_EQ(Devices(second.Requests()).size(), 20u);
}

TEST_F(EngineTest, OwnConnectionsGiveEachDeviceOneConnection) {
  HttpCollector collector;
  SendLoop loop(log_, &IdentityTick, kTestIdentity);
  loop.SetRun({6, 1, true});
  loop.SetDestinationIP(collector.address());
  {
    Running run(loop, 60ms);
    ASSERT_TRUE(collector.WaitForRequests(30, 20s));
  }
  // Each device keeps its one connection from one delivery to the next.
  EXPECT_EQ(collector.Connections(), 6);
  std::set<std::pair<int, std::string>> pairs;
  for (const ReceivedRequest& r : collector.Requests()) pairs.insert({r.connection, r.body});
  EXPECT_EQ(pairs.size(), 6u);
}

// ---------------------------------------------------------------------------
// Checkable traffic: seeded draws, stamps, record and replay.

/// Values drawn as the simulators draw them.
struct Drawn {
  double u;
  int32_t k;
  template <class F>
  void Fields(F&& field) const {
    field("u", u);
    field("k", k);
  }
};

Encoded DrawingTick(const Identity& identity) {
  Envelope<Drawn> envelope;
  envelope.Data = {U(), K(1000)};
  SetIdentity(envelope, identity);
  return Encode(envelope);
}

/// The documents a loop delivered, per device, in the order each device sent them.
class ByDevice {
 public:
  SendLoop::DeliverFn Fn(std::chrono::milliseconds busy_every_third = 0ms) {
    return [this, busy_every_third](const std::string&, std::string_view body) {
      std::size_t n;
      {
        std::lock_guard lock(mu_);
        const std::size_t from = body.find("\"target_id\":\"") + 13;
        docs_[std::string(body.substr(from, body.find('"', from) - from))].emplace_back(body);
        n = ++count_;
      }
      arrived_.notify_all();
      if (n % 3 == 0) std::this_thread::sleep_for(busy_every_third);
    };
  }
  /// Waits (a generous while at most) until each of `devices` devices sent `n`.
  bool WaitFor(std::size_t devices, std::size_t n) {
    std::unique_lock lock(mu_);
    return arrived_.wait_for(lock, 20s, [&] {
      if (docs_.size() < devices) return false;
      for (const auto& [device, docs] : docs_) {
        if (docs.size() < n) return false;
      }
      return true;
    });
  }
  /// The first `n` documents of every device.
  std::map<std::string, std::vector<std::string>> First(std::size_t n) {
    std::lock_guard lock(mu_);
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& [device, docs] : docs_) out[device].assign(docs.begin(), docs.begin() + n);
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable arrived_;
  std::map<std::string, std::vector<std::string>> docs_;
  std::size_t count_ = 0;
};

// The same seed gives every device of a simulator the same documents, byte
// for byte, whether another seeded simulator draws beside it or not, and
// whatever the timing of the two runs.
TEST_F(EngineTest, SeededDevicesRepeatTheirDocuments) {
  constexpr std::size_t kDocs = 5;
  SetDrawSeed(20261216);
  std::map<std::string, std::vector<std::string>> first, second;
  {
    ByDevice seen, beside;
    SendLoop loop(log_, &DrawingTick, kTestIdentity), other(log_, &DrawingTick, {"Other", "192.0.2.2"});
    loop.SetPosition(3);
    loop.SetRun({3, 1, false});
    loop.SetDeliverForTesting(seen.Fn());
    other.SetPosition(4);
    other.SetRun({2, 1, false});
    other.SetDeliverForTesting(beside.Fn(15ms));
    Running run(loop, 10ms), run_beside(other, 7ms);
    ASSERT_TRUE(seen.WaitFor(3, kDocs));
    first = seen.First(kDocs);
  }
  {
    ByDevice seen;
    SendLoop loop(log_, &DrawingTick, kTestIdentity);
    loop.SetPosition(3);
    loop.SetRun({3, 1, false});
    loop.SetDeliverForTesting(seen.Fn(25ms));  // slower: ticks are dropped
    Running run(loop, 10ms);
    ASSERT_TRUE(seen.WaitFor(3, kDocs));
    second = seen.First(kDocs);
  }
  SetDrawSeed(std::nullopt);
  EXPECT_EQ(first, second);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_NE(first.begin()->second, first.rbegin()->second);  // each device draws its own
}

// Stamped documents carry their device's count from 1, with no number lost
// to ticks dropped behind slow deliveries, and the send time.
TEST_F(EngineTest, StampsCountEachDevicesDocumentsFromOne) {
  ByDevice seen;
  SendLoop loop(log_, &DrawingTick, kTestIdentity);
  loop.SetRun({2, 1, false, true});
  loop.SetDeliverForTesting(seen.Fn(35ms));
  const auto before = std::chrono::system_clock::now() - 1s;
  {
    Running run(loop, 10ms);
    ASSERT_TRUE(seen.WaitFor(2, 6));
  }
  EXPECT_GT(loop.Stats().Snapshot().dropped, 0u);
  for (const auto& [device, docs] : seen.First(6)) {
    for (std::size_t i = 0; i < docs.size(); ++i) {
      const std::string expected_seq = "\"seq\":" + std::to_string(i + 1) + ",\"sent_at\":\"";
      const std::size_t at = docs[i].find(expected_seq);
      ASSERT_NE(at, std::string::npos) << device << ": " << docs[i];
      const auto sent = ParseUtcMillis(docs[i].substr(at + expected_seq.size(), 24));
      ASSERT_TRUE(sent.has_value()) << docs[i];
      EXPECT_GT(*sent, before);
    }
  }
}

// A record written while the collector refused part of the time holds every
// attempt with its outcome; replayed to another collector, exactly the
// recorded documents arrive, in the recorded order.
TEST_F(EngineTest, RecordWrittenDuringFaultsReplaysByteForByte) {
  std::atomic<int> answers{0};
  HttpCollector flaky([&answers](const ReceivedRequest&) {
    CannedAnswer answer;
    answer.status = ++answers % 3 == 0 ? 503 : 204;
    return answer;
  });
  const std::string path = ::testing::TempDir() + "engine_test_record.jsonl";
  std::remove(path.c_str());
  SendLoop loop(log_, &DrawingTick, kTestIdentity);
  loop.SetRun({2, 1, false, true});
  loop.SetDestinationIP(flaky.address());
  {
    std::ostringstream err;
    Recorder recorder(path, err);
    SetRecorder(&recorder);
    {
      Running run(loop, 20ms);
      ASSERT_TRUE(flaky.WaitForRequests(6, 20s));
      loop.SetDestinationIP("127.0.0.1:" + std::to_string(testhttp::ClosedLoopbackPort()));
      for (int i = 0; i < 2000 && loop.Stats().Snapshot().total.Failed() < 2; ++i) {
        std::this_thread::sleep_for(10ms);
      }
      loop.SetDestinationIP(flaky.address());
      ASSERT_TRUE(flaky.WaitForRequests(10, 20s));
    }
    SetRecorder(nullptr);
    EXPECT_EQ(err.str(), "");
  }
  std::ifstream in(path);
  const Recording recording = ReadRecording(in);
  EXPECT_EQ(recording.skipped, 0u);
  ASSERT_EQ(recording.attempts.size(), loop.Stats().Snapshot().total.sent);

  std::multiset<std::string> answered, refused, received;
  std::set<int> statuses;
  for (const Attempt& a : recording.attempts) {
    EXPECT_EQ(a.simulator, "test");
    EXPECT_TRUE(a.device == "Test-1" || a.device == "Test-2") << a.device;
    (a.error.empty() ? answered : refused).insert(a.document);
    if (a.error.empty()) statuses.insert(a.status);
    if (!a.error.empty()) {
      EXPECT_EQ(a.error.rfind("Post \"http://127.0.0.1:", 0), 0u) << a.error;
    }
  }
  for (const ReceivedRequest& r : flaky.Requests()) received.insert(r.body);
  EXPECT_EQ(answered, received);
  EXPECT_EQ(statuses, (std::set<int>{204, 503}));
  EXPECT_GE(refused.size(), 2u);

  HttpCollector replayed;
  Replay replay(recording, {4, false, replayed.address()}, [&loop](const Attempt& a, const std::string& to) {
    loop.SendOnce(to, a.document, {a.simulator, a.device, a.time});
  });
  EXPECT_EQ(replay.Run(), recording.attempts.size());
  std::vector<std::string> sent, arrived;
  for (const Attempt& a : recording.attempts) sent.push_back(a.document);
  for (const ReceivedRequest& r : replayed.Requests()) arrived.push_back(r.body);
  EXPECT_EQ(arrived, sent);
  EXPECT_EQ(loop.Stats().Snapshot().total.sent, 2 * recording.attempts.size());
  std::remove(path.c_str());
}

}  // namespace
}  // namespace framework
