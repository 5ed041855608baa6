// The operator's entry point: files the thirteen simulators, registers the
// commands that drive them and hands over to the shell.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "framework/engine.h"
#include "framework/metrics.h"
#include "kelvardo/commands.h"
#include "kelvardo/handlers.h"
#include "kelvardo/registry.h"
#include "kelvardo/traffic.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  // Held back from the start so that every thread inherits the mask: a
  // one-shot start waits for them, the interactive shell lets them through.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A reader that went away (of standard output, or of standard error when
  // it carries log lines) makes writes fail instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  // Fleets with connections of their own need many descriptors; the
  // delivery engine makes its own while they are free (its threads start
  // with the first run).
  framework::RaiseDescriptorLimit();
  framework::Engine::Get();

  kelvardo::Registry registry;
  kelvardo::Handlers handlers(registry, std::cout);
  std::unique_ptr<framework::MetricsServer> metrics;
  std::unique_ptr<framework::Recorder> recorder;  // --record
  bool interactive = false;
  shell::Config config = kelvardo::ShellConfig();
  config.run_option = true;       // headless runs from a file, for service managers and containers
  config.file_line_refused = [&handlers] { return handlers.TakeRefusal(); };
  config.complete_option = true;  // candidates for the system shell's completion
  config.on_interactive = [&] {
    interactive = true;
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
  };
  config.process_options.push_back(kelvardo::FirstDeviceOption());
  config.process_options.push_back(kelvardo::MetricsOption());
  for (shell::Option& option : kelvardo::TlsOptions()) config.process_options.push_back(std::move(option));
  for (shell::Option& option : kelvardo::TrafficOptions()) config.process_options.push_back(std::move(option));
  config.on_process_options = [&](const shell::Values& values) -> shell::Failure {
    if (shell::Failure failure = kelvardo::TakeFirstDevice(values, handlers)) return failure;
    if (shell::Failure failure = kelvardo::TakeTrafficOptions(values, recorder, std::cerr)) return failure;
    if (shell::Failure failure = kelvardo::TakeTlsOptions(values, std::cerr)) return failure;
    return kelvardo::ServeMetrics(values, registry, metrics);
  };
  shell::Shell shell(config, std::cout, std::cerr);
  kelvardo::FileSimulators(registry);
  for (shell::Command& command : kelvardo::Commands(handlers)) shell.AddCommand(std::move(command));
  handlers.SetColour([&shell] { return shell.colour(); });

  int status = shell.Run(std::vector<std::string>(argv + 1, argv + argc));

  if (status == 0 && !interactive && handlers.AnyRunning()) {
    // Headless: a simulator started from the command line sends until the
    // service manager or the operator asks the process to end.
    std::cout.flush();
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    handlers.StopAll();
    // The run's result, for the service manager's journal.
    handlers.Summary(std::cerr);
  }

  std::cout.flush();
  // A one-shot command whose output nobody took (a closed pipe) ends
  // quietly, with a status that says the output was lost.
  if (!interactive && status == 0 && std::cout.fail()) status = 1;
  // Whatever was recorded so far reaches the file before the process ends.
  if (recorder) recorder->Flush();
  std::cerr.flush();
  std::fflush(nullptr);
  if (handlers.AnyRunning()) {
    // Leaving with loops still running: end here, before anything they share
    // (loggers, the HTTP client, the registry) is torn down under them.
    std::_Exit(status);
  }
  return status;
}
