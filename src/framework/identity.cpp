/*
 * Builds a fleet device's name and its 10.x.y.z address from the simulator's position and the
 * device number.
 */
#include "framework/identity.h"

namespace framework {

DeviceIdentity FleetDeviceIdentity(const Identity& base, int simulator, uint32_t number) {
  DeviceIdentity device;
  device.TargetID = std::string(base.TargetID) + "-" + std::to_string(number);
  // Simulator 7, number 65536: 7·16 + 1 gives 113.
  const uint32_t second = static_cast<uint32_t>(simulator) * 16 + (number >> 16);
  device.TargetIP = "10." + std::to_string(second) + "." + std::to_string((number >> 8) & 0xff) + "." +
                    std::to_string(number & 0xff);
  return device;
}

}  // namespace framework
