#pragma once

#include <cstdint>
#include <string>

namespace framework {

/// What the shell knows of a simulator: it can be pointed at a collector,
/// started with a send interval and stopped.
class DataGenerator {
 public:
  virtual ~DataGenerator() = default;

  /// Sets the destination ("host" or "host:port") used from the next delivery
  /// on; an empty text restores the default destination.
  virtual void SetDestinationIP(const std::string& address) = 0;

  /// Runs the send loop with a period of `interval` seconds on the calling
  /// thread and returns once Stop() has ended the run. An interval below 1
  /// returns at once and sends nothing.
  virtual void Start(int32_t interval) = 0;

  /// Ends the current run, waiting until the loop has taken the stop signal
  /// (which it does only between ticks). Returns at once when nothing runs.
  virtual void Stop() = 0;
};

/// The collector on this machine that every simulator sends to until told
/// otherwise.
inline constexpr const char* kDefaultDestination = "localhost:8100";

}  // namespace framework
