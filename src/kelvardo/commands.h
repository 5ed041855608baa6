#pragma once

#include <vector>

#include "kelvardo/handlers.h"
#include "shell/command.h"
#include "shell/shell.h"

namespace kelvardo {

/// The operator shell's name, description, prompt and headline style.
shell::Config ShellConfig();

/// start, stop, set-ip, list-simulators and status, in that order, bound to `handlers`.
std::vector<shell::Command> Commands(Handlers& handlers);

}  // namespace kelvardo
