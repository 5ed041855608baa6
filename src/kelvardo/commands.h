#pragma once

#include <memory>
#include <vector>

#include "framework/metrics.h"
#include "kelvardo/handlers.h"
#include "shell/command.h"
#include "shell/shell.h"

namespace kelvardo {

/// The operator shell's name, description, prompt and headline style.
shell::Config ShellConfig();

/// The process option --metrics ADDRESS, off by default.
shell::Option MetricsOption();

/// Serves every simulator's figures at http://ADDRESS/metrics in `server`
/// when --metrics was given; why it cannot, or nothing.
shell::Failure ServeMetrics(const shell::Values& process, const Registry& registry,
                            std::unique_ptr<framework::MetricsServer>& server);

/// start, stop, set-ip, list-simulators and status, in that order, bound to `handlers`.
std::vector<shell::Command> Commands(Handlers& handlers);

}  // namespace kelvardo
