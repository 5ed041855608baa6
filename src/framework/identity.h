#pragma once

#include <cstdint>
#include <string>

#include "framework/envelope.h"

namespace framework {

/// The highest device number a fleet may use: the device part of a fleet
/// address has 20 bits.
inline constexpr uint32_t kMaxDeviceNumber = (1u << 20) - 1;

/// The identity one device of a fleet writes into its documents.
struct DeviceIdentity {
  std::string TargetID;
  std::string TargetIP;
};

/// The identity of device `number` (1 to kMaxDeviceNumber) of the simulator
/// with registry position `simulator` (1 to 15) and fixed identity `base`:
/// "<TargetID>-<number>" and the address 10.<simulator·16 + number/65536>.
/// <number/256 % 256>.<number % 256>. Addresses are therefore unique across
/// the simulators of a process and stable from run to run.
DeviceIdentity FleetDeviceIdentity(const Identity& base, int simulator, uint32_t number);

}  // namespace framework
