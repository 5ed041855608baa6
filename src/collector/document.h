#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace collector {

/// The largest body the collector accepts (1 MiB).
inline constexpr std::size_t kMaxBody = std::size_t{1} << 20;

/// What the collector made of one posted body.
struct Verdict {
  /// The target_id named in the body's context, or "" when it could not be read.
  std::string target_id;
  /// The first problem found, or "" for a sound document.
  std::string problem;
  bool ok() const { return problem.empty(); }
};

/// Checks one posted body: a single compact JSON object shaped as an envelope,
/// naming a known simulator with its address, whose data carries exactly that
/// simulator's keys in order, each of the right kind and inside its range.
/// Stops at the first problem.
Verdict CheckDocument(std::string_view body);

/// Whether `target_id` names one of the thirteen simulators.
bool IsKnownTarget(std::string_view target_id);

}  // namespace collector
