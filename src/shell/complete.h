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

}  // namespace shell
