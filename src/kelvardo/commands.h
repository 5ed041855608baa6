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

/// The process option --first-device K: the number of the first device in
/// fleet identities, so that several processes can run disjoint parts of
/// one fleet.
shell::Option FirstDeviceOption();

/// Hands --first-device to `handlers`; why it cannot be used, or nothing.
shell::Failure TakeFirstDevice(const shell::Values& process, Handlers& handlers);

/// start, stop, set-ip, set-header, list-simulators, status and replay, in
/// that order, bound to `handlers`.
std::vector<shell::Command> Commands(Handlers& handlers);

}  // namespace kelvardo
