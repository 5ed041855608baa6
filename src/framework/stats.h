#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace framework {

/// How a delivery that obtained no answer failed.
enum class FailureKind : uint8_t {
  kConnect,  // could not connect (refused, unresolved, no route, no descriptor)
  kTimeout,  // the exchange limit was reached
  kBroken,   // the connection broke during the exchange
  kRequest,  // no request could be made (bad destination, no memory)
};
inline constexpr std::size_t kFailureKinds = 4;

/// The figures of one simulator: what its devices sent and how the collector
/// answered. Written by the delivery engine's threads, read by the shell and
/// the metrics endpoint; every call is safe from any thread and cheap enough
/// to make once per delivery.
class SimulatorStats {
 public:
  using Clock = std::chrono::steady_clock;

  SimulatorStats();
  ~SimulatorStats();
  SimulatorStats(const SimulatorStats&) = delete;
  SimulatorStats& operator=(const SimulatorStats&) = delete;

  /// An answer with `status` arrived `answer_time` after the request was
  /// handed to the client; the send began `lateness` after its grid point.
  /// `destination` is the destination text as shown (password masked).
  void Answered(std::string_view destination, int status, std::chrono::nanoseconds answer_time,
                std::chrono::nanoseconds lateness, Clock::time_point now);
  /// A delivery obtained no answer; `error` is the logged error text.
  void Failed(std::string_view destination, FailureKind kind, std::string_view error,
              std::chrono::nanoseconds lateness, Clock::time_point now);
  /// Ticks that fell due while a device's delivery was still in flight and
  /// were not sent.
  void Dropped(uint64_t ticks);
};

}  // namespace framework
