#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "framework/record.h"
#include "kelvardo/registry.h"

namespace kelvardo {

/// The four operator commands over the registry. Every outcome is a line on
/// `out`; none of them fails.
class Handlers {
 public:
  Handlers(Registry& registry, std::ostream& out) : registry_(registry), out_(out) {}
  /// Stops and awaits whatever still runs.
  ~Handlers();
  Handlers(const Handlers&) = delete;
  Handlers& operator=(const Handlers&) = delete;

  /// Starts the simulator's send loop on a thread of its own, without
  /// waiting for it, with `devices` devices, each with a connection of its
  /// own when `own_connections` is set, stamping every document when
  /// `stamp` is set.
  void Start(const std::string& name, int32_t interval, int32_t devices = 1, bool own_connections = false,
             bool stamp = false);
  /// The number of the first device in fleet identities (--first-device).
  void SetFirstDevice(uint32_t first) { first_device_ = first; }
  /// Stops the simulator and waits until its loop has ended.
  void Stop(const std::string& name);
  void SetIP(const std::string& name, const std::string& ip);
  /// Sets a header line of the simulator's requests (an empty value removes
  /// it); why it is refused, in a line that never holds the value, or nothing.
  std::optional<std::string> SetHeader(const std::string& name, const std::string& header, const std::string& value);
  void ListSimulators();

  /// Prints the status table, or every figure of one simulator; with
  /// `watch`, at a terminal, redraws it every second until a key is pressed.
  void Status(const std::string& name, bool watch);
  /// Prints the status table of the simulators that ran to `out`, without
  /// colour (the summary of a headless run).
  void Summary(std::ostream& out);
  /// Where Status learns whether the shell writes colour.
  void SetColour(std::function<bool()> colour) { colour_ = std::move(colour); }

  /// Delivers one recorded attempt again as the simulator named in it
  /// would, to `destination`; false when no simulator has that name.
  bool SendRecorded(const framework::Attempt& attempt, const std::string& destination);
  /// Where command results are written.
  std::ostream& out() { return out_; }

  bool AnyRunning() const;
  /// Stops every running simulator as Stop does, in registry order.
  void StopAll();

  /// The last refusal a command printed since the previous call ("Generator
  /// not found."), or nothing: what ends a run file that asked for it.
  std::optional<std::string> TakeRefusal();

 private:
  /// One started run: its thread and whether Start has returned on it.
  struct Run {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void EndRun(const std::string& name, framework::DataGenerator& generator);
  /// Prints a refusal as its own line and keeps it for TakeRefusal.
  void Refuse(const std::string& text);

  Registry& registry_;
  std::ostream& out_;
  std::map<std::string, Run> runs_;
  uint32_t first_device_ = 1;
  std::optional<std::string> refusal_;
  std::function<bool()> colour_ = [] { return false; };
};

}  // namespace kelvardo
