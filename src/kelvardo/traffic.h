#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "framework/record.h"
#include "framework/replay.h"
#include "shell/command.h"

namespace kelvardo {

/// The process options that make traffic checkable: --seed N and --record FILE.
std::vector<shell::Option> TrafficOptions();

/// Applies them: seeds every device's draws, and opens the record (whose
/// failures are reported on `err` and never stop delivery) into `recorder`,
/// which the caller keeps for the life of the process.
shell::Failure TakeTrafficOptions(const shell::Values& process, std::unique_ptr<framework::Recorder>& recorder,
                                   std::ostream& err);

/// The seed text as a number; none unless it is a whole number from 0 to 2^64 - 1.
std::optional<uint64_t> ParseSeed(const std::string& text);

/// What replay needs of the program: delivery of one recorded attempt to a
/// destination as the simulator that sent it would deliver it, counted in
/// its figures (false when there is no such simulator), and the summary of
/// what was sent.
struct ReplayHooks {
  std::function<bool(const framework::Attempt&, const std::string&)> send;
  std::function<void(std::ostream&)> summary;
};

/// `replay [--speed X] [--loop] [--to ADDRESS] FILE`: sends a record again
/// with its spacing until it ends, or until SIGINT or SIGTERM, then prints
/// the summary to `out`. Attempts of simulators this program does not have
/// are skipped and counted.
shell::Command ReplayCommand(ReplayHooks hooks, std::ostream& out);

}  // namespace kelvardo
