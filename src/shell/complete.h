#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/command.h"

namespace shell {

/// The Tab candidates for the text before the cursor, each followed by one
/// space: command names while the first word is typed (also after "help"),
/// then the options of the named command until an argument has been typed.
/// `commands` is in the shell's current order.
std::vector<std::string> Complete(const std::vector<Command>& commands, std::string_view before_cursor);

/// The candidates for a process command line typed up to the cursor, program
/// name first: the process options and the command names until a command is
/// named, then as Complete. Serves the completion of the system's shell.
std::vector<std::string> CompleteProcessLine(const std::vector<Option>& process_options,
                                             const std::vector<Command>& commands, std::string_view line);

}  // namespace shell
