#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "framework/delivery.h"
#include "framework/destination.h"
#include "framework/engine.h"
#include "framework/envelope.h"
#include "framework/stats.h"

namespace framework {

class Logger;

/// The send loop every simulator runs: for each of its devices one draw,
/// encode and delivery per tick on a fixed grid, with a synchronous stop
/// hand-over. The delivery engine does the work; the thread that calls Start
/// waits for the stop. A simulator class holds one and forwards the
/// DataGenerator operations to it.
///
/// Invariants: at most one run at a time (the shell's running flag sees to
/// it); once Stop() has returned, no delivery of the run is under way and
/// none begins; a destination change applies from the next delivery, and a
/// delivery keeps the destination it began with.
class SendLoop {
 public:
  using TickFn = framework::TickFn;
  using DeliverFn = framework::DeliverFn;

  /// A loop drawing with `tick` for the simulator named by `identity`,
  /// logging to `log`.
  SendLoop(Logger& log, TickFn tick, const Identity& identity);

  void SetDestinationIP(const std::string& address);
  /// Sets a header line of every request from the next delivery on; an
  /// empty value removes it. The name must have passed CheckHeader.
  void SetHeader(const std::string& name, const std::string& value) { ipaddr.SetHeader(name, value); }
  /// The destination the next delivery will use.
  std::string Destination() const;

  /// The simulator's registry position (1 to 13); fleet identities derive
  /// from it. Set once, when the simulator is filed.
  void SetPosition(int position) { position_ = position; }
  /// How many devices the next run has and how they connect; set before
  /// Start, while no run is active.
  void SetRun(const RunPlan& plan) { plan_ = plan; }
  const RunPlan& Plan() const { return plan_; }

  /// Runs with a period of `interval` seconds; returns at once for interval < 1.
  void Start(int32_t interval);
  /// Runs with any positive period; returns once Stop() has ended the run.
  void Run(std::chrono::nanoseconds period);
  void Stop();

  /// What the simulator's devices sent and how the collector answered.
  const SimulatorStats& Stats() const { return stats_; }

  /// Delivers one recorded document as this simulator's runs do (its log,
  /// figures and headers) to `address`, and returns once the delivery has
  /// ended; `sender` names it in the record of attempts. For replays, from
  /// one thread at a time.
  void SendOnce(const std::string& address, std::string body, Delivery::Sender sender);

  /// Replaces delivery (tests); call while no run is active.
  void SetDeliverForTesting(DeliverFn deliver) { deliver_ = std::move(deliver); }

 private:
  /// One run's stop signal: offered by Stop, taken by the run once the
  /// engine has ended its deliveries.
  struct StopSignal {
    bool offered = false;
    bool taken = false;
  };

  Logger& log_;
  TickFn tick_;
  Identity identity_;
  int position_ = 0;
  uint32_t runs_ = 0;  // started so far
  RunPlan plan_;
  DeliverFn deliver_;
  SimulatorStats stats_;
  DestinationSlot ipaddr;
  std::shared_ptr<const framework::Destination> once_;  // SendOnce's last destination

  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<StopSignal> stopChan;  // guarded by mu_; set while a run is active
};

}  // namespace framework
