#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace framework {

/// What `start --stamp` adds to a document's context so that a collector can
/// find lost, repeated, reordered and late documents.
struct SendStamp {
  /// The device's count of documents sent in this run, from 1.
  uint64_t Seq = 0;
  /// When the document was sent: RFC 3339, UTC, milliseconds.
  std::string SentAt;
};

/// Which simulated device a reading comes from.
struct ContextRecord {
  std::string TargetID;
  std::string TargetIP;
  /// Written after the address only when set; unstamped documents are unchanged.
  std::optional<SendStamp> Stamp = std::nullopt;

  template <class F>
  void Fields(F&& field) const {
    field("target_id", TargetID);
    field("target_ip", TargetIP);
    if (Stamp) {
      field("seq", Stamp->Seq);
      field("sent_at", Stamp->SentAt);
    }
  }
};

/// The document every simulator sends: its identity plus one drawn reading.
/// Each simulator module names its instance `VARNdata`.
template <class Record>
struct Envelope {
  ContextRecord Context;
  Record Data;
};

/// A simulator's fixed identity, written into the context of every envelope,
/// and the stamp of the document being made, if it carries one.
struct Identity {
  const char* TargetID;
  const char* TargetIP;
  const SendStamp* Stamp = nullptr;
};

/// Fills the context of a freshly drawn envelope (address first, then name,
/// then any stamp).
template <class Record>
void SetIdentity(Envelope<Record>& envelope, const Identity& identity) {
  envelope.Context.TargetIP = identity.TargetIP;
  envelope.Context.TargetID = identity.TargetID;
  if (identity.Stamp != nullptr) envelope.Context.Stamp = *identity.Stamp;
}

}  // namespace framework
