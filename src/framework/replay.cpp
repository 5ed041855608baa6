#include "framework/replay.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace framework {

namespace {

using std::chrono::nanoseconds;

/// Sleeps at most this long at once, so that no deadline handed to the
/// platform lies far ahead (a 32-bit time_t, a slow replay of a long record).
constexpr std::chrono::hours kLongestWait{24};

nanoseconds Scaled(nanoseconds span, double speed) {
  return nanoseconds(static_cast<int64_t>(std::llround(static_cast<double>(span.count()) / speed)));
}

}  // namespace

Recording ReadRecording(std::istream& in) {
  Recording recording;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (std::optional<Attempt> attempt = ParseRecordLine(line)) {
      recording.attempts.push_back(std::move(*attempt));
    } else {
      ++recording.skipped;
    }
  }
  std::stable_sort(recording.attempts.begin(), recording.attempts.end(),
                   [](const Attempt& a, const Attempt& b) { return a.time < b.time; });
  return recording;
}

std::optional<double> ParseSpeed(std::string_view text) {
  double speed = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, speed);
  if (error != std::errc() || stop != end || !std::isfinite(speed) || speed <= 0) return std::nullopt;
  return speed;
}

nanoseconds DueOffset(const Recording& recording, std::size_t index, uint64_t round, double speed) {
  const std::vector<Attempt>& a = recording.attempts;
  if (a.empty()) return nanoseconds::zero();
  const nanoseconds span = a.back().time - a.front().time;
  const nanoseconds gap = a.size() > 1 ? span / static_cast<int64_t>(a.size() - 1) : std::chrono::seconds(1);
  const nanoseconds into_round = a[index].time - a.front().time;
  return Scaled(into_round, speed) + static_cast<int64_t>(round) * Scaled(span + gap, speed);
}

Replay::Replay(const Recording& recording, ReplayOptions options, SendFn send)
    : recording_(recording), options_(std::move(options)), send_(std::move(send)) {}

uint64_t Replay::Run() {
  const auto start = std::chrono::steady_clock::now();
  uint64_t sent = 0;
  for (uint64_t round = 0;; ++round) {
    for (std::size_t i = 0; i < recording_.attempts.size(); ++i) {
      if (!WaitUntil(start + DueOffset(recording_, i, round, options_.speed))) return sent;
      const Attempt& attempt = recording_.attempts[i];
      send_(attempt, options_.destination.empty() ? attempt.destination : options_.destination);
      ++sent;
    }
    if (!options_.loop || recording_.attempts.empty()) return sent;
  }
}

void Replay::Stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
}

bool Replay::WaitUntil(std::chrono::steady_clock::time_point due) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (stopped_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= due) return true;
    cv_.wait_until(lock, std::min(due, now + kLongestWait));
  }
}

}  // namespace framework
