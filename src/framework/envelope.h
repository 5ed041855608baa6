#pragma once

#include <string>

namespace framework {

/// Which simulated device a reading comes from.
struct ContextRecord {
  std::string TargetID;
  std::string TargetIP;

  template <class F>
  void Fields(F&& field) const {
    field("target_id", TargetID);
    field("target_ip", TargetIP);
  }
};

/// The document every simulator sends: its identity plus one drawn reading.
/// Each simulator module names its instance `VARNdata`.
template <class Record>
struct Envelope {
  ContextRecord Context;
  Record Data;
};

/// A simulator's fixed identity, written into the context of every envelope.
struct Identity {
  const char* TargetID;
  const char* TargetIP;
};

/// Fills the context of a freshly drawn envelope (address first, then name).
template <class Record>
void SetIdentity(Envelope<Record>& envelope, const Identity& identity) {
  envelope.Context.TargetIP = identity.TargetIP;
  envelope.Context.TargetID = identity.TargetID;
}

}  // namespace framework
