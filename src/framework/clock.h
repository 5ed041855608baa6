#pragma once

#include <chrono>
#include <cstdint>

namespace framework {

/// 2π as the 64-bit constant the clock-driven values use.
inline constexpr double kTwoPi = 6.283185307179586;

/// The first of two back-to-back monotonic readings minus the second: zero or
/// a few nanoseconds below zero.
inline int64_t MonotonicOffsetNanos() {
  using std::chrono::steady_clock;
  const auto first = steady_clock::now();
  const auto span = std::chrono::duration_cast<std::chrono::nanoseconds>(first - steady_clock::now());
  return static_cast<int64_t>(span.count());
}

/// A signed nanosecond span in hours: whole hours plus the remainder's fraction.
inline double HoursFromNanos(int64_t nanos) {
  constexpr int64_t kNanosPerHour = 3600000000000;
  const int64_t whole = nanos / kNanosPerHour;
  const int64_t rest = nanos % kNanosPerHour;
  return static_cast<double>(whole) + static_cast<double>(rest) / static_cast<double>(kNanosPerHour);
}

}  // namespace framework
