/*
 * Checks the fleet scheme against worked addresses. It also checks that addresses stay distinct
 * across thirteen simulators that share one base identity.
 */
#include "framework/identity.h"

#include <gtest/gtest.h>

#include <set>

namespace framework {
namespace {

constexpr Identity kCity{"SmartCity", "192.168.86.10"};
constexpr Identity kLab{"ResearchLab", "192.168.10.100"};

TEST(FleetDeviceIdentity, NamesAndAddressesFollowTheScheme) {
  // 100000 is 0x186A0, so simulator 13 gives 10.(208+1).0x86.0xA0, which is 10.209.134.160. The
  // largest number at simulator 7 gives 10.127.255.255.
  struct Case {
    Identity base;
    int simulator;
    uint32_t number;
    const char* id;
    const char* ip;
  } cases[] = {
      {kCity, 7, 1, "SmartCity-1", "10.112.0.1"},
      {kCity, 7, 256, "SmartCity-256", "10.112.1.0"},
      {kCity, 7, 65536, "SmartCity-65536", "10.113.0.0"},
      {kCity, 7, kMaxDeviceNumber, "SmartCity-1048575", "10.127.255.255"},
      {kLab, 1, 42, "ResearchLab-42", "10.16.0.42"},
      {kLab, 13, 100000, "ResearchLab-100000", "10.209.134.160"},
  };
  for (const Case& c : cases) {
    DeviceIdentity device = FleetDeviceIdentity(c.base, c.simulator, c.number);
    EXPECT_EQ(device.TargetID, c.id);
    EXPECT_EQ(device.TargetIP, c.ip) << c.id;
  }
}

TEST(FleetDeviceIdentity, AddressesAreUniqueAcrossSimulatorsSharingABaseAddress) {
  std::set<std::string> seen;
  for (int simulator = 1; simulator <= 13; ++simulator) {
    // The numbers sit on each side of the 8-bit and 16-bit boundaries and at the maximum; insert
    // returns false on any repeated address.
    for (uint32_t number : {1u, 2u, 255u, 256u, 65535u, 65536u, kMaxDeviceNumber}) {
      EXPECT_TRUE(seen.insert(FleetDeviceIdentity(kCity, simulator, number).TargetIP).second);
    }
  }
}

}  // namespace
}  // namespace framework
