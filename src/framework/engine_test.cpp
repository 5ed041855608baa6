#include "framework/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "framework/delivery.h"
#include "framework/log.h"
#include "framework/sendloop.h"
#include "framework/testing/http_collector.h"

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

TEST_F(EngineTest, EveryDeviceSendsWithItsOwnIdentity) {
  HttpCollector collector;
  SendLoop loop(log_, &IdentityTick, kTestIdentity);
  loop.SetPosition(7);
  loop.SetRun({40, 5, false});
  loop.SetDestinationIP(collector.address());
  {
    Running run(loop, 100ms);
    ASSERT_TRUE(collector.WaitForRequests(80, 20s));
  }
  const std::set<std::string> devices = Devices(collector.Requests());
  EXPECT_EQ(devices.size(), 40u);
  EXPECT_EQ(devices.count("Test-5 10.112.0.5"), 1u);
  EXPECT_EQ(devices.count("Test-44 10.112.0.44"), 1u);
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

}  // namespace
}  // namespace framework
