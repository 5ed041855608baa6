#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "framework/json.h"

namespace framework {

class Logger;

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

  /// Runs with a period of `interval` seconds; returns at once for interval < 1.
  void Start(int32_t interval);
  /// Runs with any positive period; returns once Stop() has ended the run.
  void Run(std::chrono::nanoseconds period);
  void Stop();

  /// Replaces delivery (tests).
  void SetDeliverForTesting(DeliverFn deliver);

 private:
  // ... filled in by the implementation
};

}  // namespace framework
