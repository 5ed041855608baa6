#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/record.h"

namespace framework {

/// A record file read back: its whole attempts ordered by send time (lines
/// are appended as attempts end, so they need not be in that order), and
/// how many lines were not whole attempts (a line cut short, a stray line).
struct Recording {
  std::vector<Attempt> attempts;
  uint64_t skipped = 0;
};

Recording ReadRecording(std::istream& in);

/// How a recording is sent again.
struct ReplayOptions {
  /// 2 sends twice as fast as recorded, 0.5 half as fast; above zero.
  double speed = 1;
  /// Starts over after the last attempt, until stopped.
  bool loop = false;
  /// Where every document goes; empty: where each was sent when recorded.
  std::string destination;
};

/// The speed text of the replay command as a factor; none unless it is a
/// finite number above zero.
std::optional<double> ParseSpeed(std::string_view text);

/// When attempt `index` of round `round` (from 0) falls due, counted from
/// the start of the replay: its distance from the first attempt divided by
/// the speed. A round lasts from the first attempt to the last plus their
/// mean spacing (one second for a single attempt), so that looping keeps
/// the recorded rhythm.
std::chrono::nanoseconds DueOffset(const Recording& recording, std::size_t index, uint64_t round,
                                   double speed);

/// Sends a recording again with its original spacing, documents and
/// identities, one attempt after another on the calling thread. An attempt
/// whose time has passed (a slow delivery before it) goes at once; none is
/// left out.
class Replay {
 public:
  /// Delivers one document to a destination and returns once it has ended.
  using SendFn = std::function<void(const Attempt& attempt, const std::string& destination)>;

  Replay(const Recording& recording, ReplayOptions options, SendFn send);

  /// Sends every attempt at its time, round after round with `loop`, until
  /// the recording ends or Stop(); returns how many were sent.
  uint64_t Run();
  /// Ends Run at its next wait; safe from any thread, also before Run.
  void Stop();

 private:
  /// Waits until `due`; false once stopped.
  bool WaitUntil(std::chrono::steady_clock::time_point due);

  const Recording& recording_;
  ReplayOptions options_;
  SendFn send_;

  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;  // guarded by mu_
};

}  // namespace framework
