#pragma once

#include <memory>
#include <ostream>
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

/// The process options of HTTPS delivery: --ca-file FILE, --insecure,
/// --client-cert FILE and --client-key FILE.
std::vector<shell::Option> TlsOptions();

/// Makes the TLS options the process's settings; why they cannot be used
/// (a file missing or unreadable), or nothing. --insecure writes its warning
/// line to `err` on every start that uses it.
shell::Failure TakeTlsOptions(const shell::Values& process, std::ostream& err);

/// start, stop, set-ip, set-header, list-simulators and status, in that order, bound to `handlers`.
std::vector<shell::Command> Commands(Handlers& handlers);

}  // namespace kelvardo
