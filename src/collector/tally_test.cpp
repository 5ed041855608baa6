#include "collector/tally.h"

#include <gtest/gtest.h>

namespace collector {
namespace {

TEST(Tally, CountsPerSimulatorWithMeanInterval) {
  Tally tally;
  Tally::Clock::time_point t0{};
  using std::chrono::milliseconds;
  tally.Add("SmartCity", true, t0);
  tally.Add("SmartCity", false, t0 + milliseconds(1000));
  tally.Add("SmartCity", true, t0 + milliseconds(3000));
  tally.Add("SolarFarm", true, t0 + milliseconds(500));
  tally.Add("", false, t0);
  std::string table = tally.Table();
  EXPECT_NE(table.find("SmartCity                     3        1         1.500 s"), std::string::npos)
      << table;
  EXPECT_NE(table.find("SolarFarm                     1        0               -"), std::string::npos)
      << table;
  EXPECT_NE(table.find("(unnamed)                     1        1"), std::string::npos) << table;
}

TEST(Tally, SaysWhenNothingArrived) { EXPECT_NE(Tally().Table().find("(no documents)"), std::string::npos); }

}  // namespace
}  // namespace collector
