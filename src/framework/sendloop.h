#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/header.h"
#include "framework/json.h"

namespace framework {

class Logger;

/// A periodic timer with at most one pending tick. Ticks fall due on the fixed
/// grid start + k·period (k >= 1), whatever time is spent between them; ticks
/// that fall due while one is already pending are dropped, so a late taker
/// gets one tick and then the grid again, never a burst.
struct Ticker {
  using Clock = std::chrono::steady_clock;

  Ticker(Clock::time_point first, std::chrono::nanoseconds every)
      : start(first), period(every), due(first + every) {}

  /// Whether a tick is pending at `now`.
  bool Pending(Clock::time_point now) const { return now >= due; }
  /// Takes the pending tick at `now`: the next one falls due on the first grid
  /// point after `now`.
  void Take(Clock::time_point now);

  Clock::time_point start;
  std::chrono::nanoseconds period;
  /// When the pending or next tick falls due.
  Clock::time_point due;
};

/// The send loop every simulator runs: one draw, encode and delivery per tick
/// on a fixed grid, with a synchronous stop hand-over. A simulator class holds
/// one and forwards the DataGenerator operations to it.
class SendLoop {
 public:
  /// Draws, completes and encodes one envelope.
  using TickFn = Encoded (*)();
  /// Delivers one document to an address (sendToVARN unless replaced).
  using DeliverFn = std::function<void(const std::string& address, std::string_view body)>;

  SendLoop(Logger& log, TickFn tick);

  void SetDestinationIP(const std::string& address);
  /// The destination the next delivery will use.
  std::string Destination() const;
  /// Sets a header line of every request from the next delivery on; an
  /// empty value removes it. The name must have passed CheckHeader.
  void SetHeader(const std::string& name, const std::string& value);

  /// Runs with a period of `interval` seconds; returns at once for interval < 1.
  void Start(int32_t interval);
  /// Runs with any positive period; returns once Stop() has ended the run.
  void Run(std::chrono::nanoseconds period);
  void Stop();

  /// Replaces delivery (tests); call while no run is active.
  void SetDeliverForTesting(DeliverFn deliver);

 private:
  /// One run's stop signal: offered by Stop, taken by the loop between ticks.
  struct StopSignal {
    bool offered = false;
    bool taken = false;
  };

  /// Waits for the stop signal or a due tick; true for a tick, false once the
  /// stop signal has been taken. Called and returns with `lock` held.
  bool awaitTick(std::unique_lock<std::mutex>& lock);
  /// Draws, encodes and delivers one document (without the lock).
  void sendOne();

  Logger& log_;
  TickFn tick_;
  DeliverFn deliver_;

  mutable std::mutex ipMu_;
  std::string ipaddr;  // guarded by ipMu_
  /// The extra header lines, replaced whole on a change so that a delivery
  /// keeps the set it began with.
  std::shared_ptr<const ExtraHeaders> headers_ = std::make_shared<const ExtraHeaders>();  // guarded by ipMu_

  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<StopSignal> stopChan;  // guarded by mu_; set while a run is active
  std::optional<Ticker> ticker;        // guarded by mu_; the current run's timer
};

}  // namespace framework
