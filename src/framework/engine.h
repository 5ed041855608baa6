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
#include <vector>

#include "framework/destination.h"
#include "framework/envelope.h"
#include "framework/json.h"

namespace framework {

class Delivery;
class Logger;
class SimulatorStats;
class Worker;

/// Draws, completes and encodes one envelope naming the device `identity`.
using TickFn = Encoded (*)(const Identity& identity);

/// Delivers one document to an address in place of the HTTP client (tests).
/// The engine runs each call on a thread of its own and treats its return as
/// the end of the delivery.
using DeliverFn = std::function<void(const std::string& address, std::string_view body)>;

/// How many devices a run has and how they connect.
struct RunPlan {
  /// Devices of the run; with one, the simulator's own identity is sent.
  uint32_t devices = 1;
  /// The number of the first device in fleet identities (devices > 1).
  uint32_t first_device = 1;
  /// Each device keeps a connection of its own instead of sharing the
  /// engine thread's keep-alive connections.
  bool own_connections = false;
  /// Every document carries its device's sequence number and send time.
  bool stamp = false;
};

/// One run of one simulator as the engine sees it: what the send loop hands
/// over at the start.
struct Run {
  Logger& log;
  SimulatorStats* stats;  // may be null
  TickFn tick;
  Identity identity;  // the simulator's own
  int position;       // the simulator's registry position, for fleet identities
  uint32_t number;    // counts the simulator's runs, for seeded draws
  RunPlan plan;
  std::chrono::nanoseconds period;
  std::chrono::steady_clock::time_point start;
  const DestinationSlot& destination;
  DeliverFn deliver;  // empty: the HTTP client
};

/// A started run, shared by the send loop and the engine threads that hold
/// its devices.
struct RunningRun;

/// The delivery engine: a fixed set of threads (one per core, at most four),
/// each with its own timers and libcurl multi handle, that draws, encodes and
/// delivers for every device of every running simulator. Created on first
/// use (the program does so at start-up, so that its descriptors are made
/// while descriptors are free) and kept for the life of the process; its
/// threads start with the first run or delivery.
class Engine {
 public:
  static Engine& Get();

  /// Starts the engine threads that are not running yet; why one could not
  /// be made ("Resource temporarily unavailable"), or nothing when all run.
  std::optional<std::string> Ready();

  /// Deals the run's devices out over the engine threads its rate needs
  /// (ThreadsForFleet), the least loaded first; null (and nothing
  /// sent) when the engine is not ready. Device i's first tick falls due at
  /// run.start + SpreadOffset(period, i, devices) + period.
  std::shared_ptr<RunningRun> Start(const Run& run);

  /// Ends a started run: returns once every delivery of it under way has
  /// ended (bounded by the exchange limit) and none will begin.
  void Stop(RunningRun& run);

  /// Carries out one delivery on an engine thread and returns once it has
  /// ended.
  void DeliverOnce(Delivery delivery);

  /// How many engine threads run.
  std::size_t threads() const;

 private:
  Engine();
  /// How many threads the engine runs: one per core, at most four.
  static std::size_t Wanted();
  /// Sets up the threads' handles that are not set up yet; why one could
  /// not be, or nothing. Called with mu_ held.
  std::optional<std::string> Prepare();

  /// The `count` threads with the least load, ties broken from next_ on.
  /// Called with mu_ held.
  std::vector<std::size_t> LeastLoaded(std::size_t count) const;

  mutable std::mutex mu_;
  std::vector<Worker*> workers_;  // guarded by mu_; never destroyed
  std::vector<double> load_;      // guarded by mu_; documents per second given to each thread
  std::size_t next_ = 0;          // guarded by mu_; where the next fleet begins
};

/// The most engine threads, whatever the cores.
inline constexpr std::size_t kMaxEngineThreads = 4;

/// The rate of documents one engine thread is given before a fleet is dealt
/// out over more of them. Below it one thread costs less per document than
/// several: each extra thread wakes as often for a smaller share of the work.
inline constexpr double kDocumentsPerThread = 12000;

/// How many of `threads` engine threads a fleet of `devices` that each send
/// once per `period` is dealt out over: enough for kDocumentsPerThread each,
/// at least one, never more than the devices.
std::size_t ThreadsForFleet(uint32_t devices, std::chrono::nanoseconds period, std::size_t threads);

/// Descriptors kept free beside one connection per device.
inline constexpr uint64_t kDescriptorMargin = 64;

/// Raises the soft limit of open descriptors to the hard one (at start-up).
void RaiseDescriptorLimit();

/// The soft limit of open descriptors.
uint64_t DescriptorLimit();

}  // namespace framework
