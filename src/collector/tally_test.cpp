/*
 * Checks the Tally summary text exactly: rows in name order, "(unnamed)" for an empty name, the
 * mean interval and "-" below two documents, and the device column that appears only once a fleet
 * device arrives.
 */
#include "collector/tally.h"

#include <gtest/gtest.h>

namespace collector {
namespace {

using std::chrono::milliseconds;

TEST(Tally, CountsPerSimulatorWithMeanInterval) {
  Tally tally;
  Tally::Clock::time_point t0{};
  tally.Add("SmartCity", true, t0, 0);
  tally.Add("SmartCity", false, t0 + milliseconds(1000), 0);
  tally.Add("SmartCity", true, t0 + milliseconds(3000), 0);
  tally.Add("SolarFarm", true, t0 + milliseconds(500), 0);
  // The empty name becomes "(unnamed)", which sorts first because '(' comes before the capital
  // letters.
  tally.Add("", false, t0);
  // Without fleets the table keeps its four columns exactly.
  EXPECT_EQ(tally.Table(),
            "simulator             documents  invalid   mean interval\n"
            "(unnamed)                     1        1               -\n"
            "SmartCity                     3        1         1.500 s\n"
            "SolarFarm                     1        0               -\n");
}

TEST(Tally, CountsTheDevicesOfEachSimulatorOnceFleetsArrive) {
  Tally tally;
  Tally::Clock::time_point t0{};
  // Device 2 arrives twice but is counted once: 1, 2, 3 and 1048575 make 4. All times are t0, so
  // the interval prints as 0.000 s.
  for (uint32_t device : {1u, 2u, 3u, 2u, 1048575u}) tally.Add("SmartCity", true, t0, device);
  // No device: the row gains a document and an invalid one, but its device count stays 4.
  tally.Add("SmartCity", false, t0);  // its identity did not check out
  tally.Add("SolarFarm", true, t0, 0);
  // A row with no checked-out sender shows "-" in the device column.
  tally.Add("SmartTown-1", false, t0);
  EXPECT_EQ(tally.Table(),
            "simulator             documents  invalid   mean interval   devices\n"
            "SmartCity                     6        1         0.000 s         4\n"
            "SmartTown-1                   1        1               -         -\n"
            "SolarFarm                     1        0               -         1\n");
}

TEST(Tally, SaysWhenNothingArrived) { EXPECT_NE(Tally().Table().find("(no documents)"), std::string::npos); }

}  // namespace
}  // namespace collector
