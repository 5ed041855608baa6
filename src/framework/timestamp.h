#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

/// A moment as RFC 3339 text in UTC with milliseconds,
/// "2026-12-16T09:00:00.123Z" (truncated, not rounded, to the millisecond).
std::string UtcMillis(std::chrono::system_clock::time_point at);

/// Reads text of exactly the form UtcMillis writes; none for anything else.
std::optional<std::chrono::system_clock::time_point> ParseUtcMillis(std::string_view text);

}  // namespace framework
