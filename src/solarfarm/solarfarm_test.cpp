#include "solarfarm/solarfarm.h"

#include <gtest/gtest.h>

namespace solarfarm {
namespace {

TEST(SolarFarm, OutputAndEnergyFollowFromCapacity) {
  int maintenance = 0;
  const int kRecords = 4000;
  for (int i = 0; i < kRecords; ++i) {
    const SolarFarmData d = generateData().Data;
    EXPECT_GE(d.CurrentPowerOutput, 0.4 * d.PeakGenerationCapacity);
    EXPECT_LT(d.CurrentPowerOutput, d.PeakGenerationCapacity);
    EXPECT_EQ(d.EnergyGeneratedToday, 6 * d.CurrentPowerOutput);
    if (d.OperationalStatus == "Maintenance") {
      ++maintenance;
    } else {
      EXPECT_EQ(d.OperationalStatus, "Operational");
    }
  }
  // One record in ten on average (400 here); the bounds lie far outside chance.
  EXPECT_GT(maintenance, 250);
  EXPECT_LT(maintenance, 550);
}

}  // namespace
}  // namespace solarfarm
