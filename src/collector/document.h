#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace collector {

/// The largest body the collector accepts (1 MiB).
inline constexpr std::size_t kMaxBody = std::size_t{1} << 20;

/// What the collector made of one posted body.
struct Verdict {
  /// The target_id named in the body's context, or "" when it could not be read.
  std::string target_id;
  /// The simulator the target_id names, by its own target id (also for one
  /// device of its fleet), or "" when it names none.
  std::string simulator;
  /// Which device sent the document, once target_id and target_ip agree: 0
  /// for the simulator's own identity, n for "<simulator>-n" of a fleet.
  std::optional<uint32_t> device;
  /// What a stamped document (start --stamp) carries after its address.
  struct Stamp {
    uint64_t seq = 0;
    std::chrono::system_clock::time_point sent_at;
  };
  /// Its stamp, once the context has been read; none for unstamped documents.
  std::optional<Stamp> stamp;
  /// The first problem found, or "" for a sound document.
  std::string problem;
  bool ok() const { return problem.empty(); }
};

/// Checks one posted body: a single compact JSON object shaped as an envelope,
/// naming a known simulator with its address (or one device of its fleet,
/// "<TargetID>-<n>" with n from 1 to 1048575, with that device's address
/// 10.<16·position + n/65536>.<n/256 % 256>.<n % 256>, position being the
/// simulator's place in registry order from 1), whose data carries exactly that
/// simulator's keys in order, each of the right kind and inside its range.
/// Stops at the first problem.
Verdict CheckDocument(std::string_view body);

/// Whether `target_id` names one of the thirteen simulators.
bool IsKnownTarget(std::string_view target_id);

}  // namespace collector
