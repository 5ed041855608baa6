/*
 * Tests the smart city simulator with a scripted DrawSource installed through ScopedDrawSource.
 * The first test pins every draw at its lowest and highest value and checks both the resulting
 * ranges and the order in which draws are asked for. The second test runs the send loop on its own
 * thread with delivery redirected, waits for the first body and compares it with the expected
 * JSON.
 */
#include "smartcity/smartcity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/random.h"

namespace smartcity {
namespace {

using namespace std::chrono_literals;

/// Hands out fixed draws and notes which draws were asked for, in order.
class FixedDraws : public framework::DrawSource {
 public:
  /// u is always `u`; k(n) is n - 1 when `kHigh`, else 0, unless `ks` scripts it.
  FixedDraws(double u, bool kHigh, std::vector<int32_t> ks = {})
      : u_(u), kHigh_(kHigh), ks_(std::move(ks)) {}

  double U() override {
    asked += "u ";
    return u_;
  }
  int32_t K(int32_t n) override {
    asked += "k" + std::to_string(n) + " ";
    // Scripted values are handed out first, in order; after they run out, the fixed low or high
    // value is used.
    if (next_ < ks_.size()) return ks_[next_++];
    return kHigh_ ? n - 1 : 0;
  }

  std::string asked;

 private:
  double u_;
  bool kHigh_;
  std::vector<int32_t> ks_;
  size_t next_ = 0;
};

TEST(SmartCityTest, GenerateDataStaysInRangeAtTheEndsOfEveryDraw) {
  struct Case {
    const char* name;
    double u;
    bool kHigh;
    int32_t trafficFlow, parking;
    const char* light;
    double airQuality;
    int32_t alerts;
  };
  const Case cases[] = {
      {"lowest draws", 0.0, false, 200, 10, "On", 50.0, 0},
      // 50 + 200·u rounds to the double just below 250, never to 250.
      {"highest draws", framework::kLargestU, true, 1199, 109, "Off", 250.0 - 0x1p-45, 9},
  };
  for (const Case& c : cases) {
    FixedDraws draws(c.u, c.kHigh);
    framework::ScopedDrawSource scoped(draws);
    const VARNdata v = generateData();
    // The recorded order must match the order of assignments in generateData, so reordering them
    // breaks this check.
    EXPECT_EQ(draws.asked, "k1000 k100 k2 u k10 ") << c.name;
    EXPECT_EQ(v.Data.TrafficFlow, c.trafficFlow) << c.name;
    EXPECT_EQ(v.Data.ParkingAvailability, c.parking) << c.name;
    EXPECT_EQ(v.Data.StreetLightStatus, c.light) << c.name;
    EXPECT_EQ(v.Data.AirQualityIndex, c.airQuality) << c.name;
    EXPECT_LT(v.Data.AirQualityIndex, 250.0) << c.name;
    EXPECT_EQ(v.Data.PublicSafetyAlerts, c.alerts) << c.name;
    // generateData leaves the context empty; the identity is filled in only on the way to sending.
    EXPECT_EQ(v.Context.TargetID, "") << c.name;
    EXPECT_EQ(v.Context.TargetIP, "") << c.name;
  }
}

TEST(SmartCityTest, RunLoopSendsTheCompletedEnvelope) {
  // Scripted K values give traffic flow 437 + 200 = 637, parking 42 + 10 = 52, "Off" and 7 alerts;
  // u gives 50 + 200·0.7071 = 191.42.
  FixedDraws draws(0.7071, false, {437, 42, 1, 7});
  framework::ScopedDrawSource scoped(draws);
  SmartCity city;

  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::string>> sent;  // address, body
  // Each delivery is stored under `mu` and wakes the waiting thread.
  city.loop().SetDeliverForTesting([&](const std::string& address, std::string_view body) {
    std::lock_guard<std::mutex> lock(mu);
    sent.emplace_back(address, std::string(body));
    cv.notify_all();
  });

  std::atomic<bool> done{false};
  std::thread run([&] {
    city.loop().Run(10ms);
    done = true;
  });
  bool delivered;
  {
    std::unique_lock<std::mutex> lock(mu);
    // Waits up to 10 s for the first delivery rather than failing at once.
    delivered = cv.wait_for(lock, 10s, [&] { return !sent.empty(); });
  }
  while (!done) {  // as the shell does: a stop may come before the loop is set up
    city.Stop();
    std::this_thread::sleep_for(1ms);
  }
  run.join();

  // Checked only after join, because a failed ASSERT before it would leave a joinable thread
  // behind.
  ASSERT_TRUE(delivered);
  // The context carries SmartCity's identity, set by the loop.
  EXPECT_EQ(sent[0].first, framework::kDefaultDestination);
  EXPECT_EQ(sent[0].second,
            R"({"context":{"target_id":"SmartCity","target_ip":"192.168.86.10"},)"
            R"("data":{"trafficFlow":637,"parkingAvailability":52,"streetLightStatus":"Off",)"
            R"("airQualityIndex":191.42,"publicSafetyAlerts":7}})");
}

}  // namespace
}  // namespace smartcity
