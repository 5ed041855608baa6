/*
 * Describes the shell for the simulator: its banner and prompt, process-wide options for the
 * metrics endpoint, TLS files and the first device number, and the interactive commands. The Take
 * and Serve functions read the parsed process options and apply them, returning a message when a
 * value is rejected. Each command handler is a lambda that captures `handlers` by reference and
 * forwards parsed values to it, so the Handlers object must outlive the returned commands. An
 * empty shell::Failure means success.
 */
#include "kelvardo/commands.h"

#include "framework/identity.h"
#include "framework/tls.h"
#include "kelvardo/status.h"
#include "kelvardo/traffic.h"

namespace kelvardo {

namespace {

/// A mandatory argument of one word.
shell::Argument Word(const char* name, const char* help) {
  // Only name and help are set; optional keeps its default, and the status command switches it on
  // for its own copy.
  shell::Argument argument;
  argument.name = name;
  argument.help = help;
  return argument;
}

// Every generator argument has the same name, so each handler reads it with Arg("generator").
shell::Argument Generator(const char* help) { return Word("generator", help); }

}  // namespace

shell::Config ShellConfig() {
  shell::Config config;
  config.name = "kelvardo";
  config.description =
      "Corvessa IoT Simulator - (c) 2026 Corvessa Labs\n"
      "https://corvessa.example\n"
      "\n"
      "Type 'help' to list available commands.";
  config.prompt = "kelvardo> ";
  config.underline_headlines = true;
  return config;
}

shell::Option MetricsOption() {
  shell::Option metrics;
  metrics.long_name = "metrics";
  metrics.help = "serve the figures for Prometheus at http://ADDRESS/metrics (host:port)";
  metrics.kind = shell::Option::Kind::kString;
  return metrics;
}

shell::Failure ServeMetrics(const shell::Values& process, const Registry& registry,
                            std::unique_ptr<framework::MetricsServer>& server) {
  const std::string address = process.Text("metrics");
  // No address means no server, which is not a failure.
  if (address.empty()) return std::nullopt;
  std::string error;
  // The callback holds `registry` by reference and renders fresh figures on each call, so the
  // registry must outlive the server; Start fills `error` when it returns no server.
  server = framework::MetricsServer::Start(
      address, [&registry] { return framework::RenderMetrics(Figures(registry)); }, &error);
  if (!server) return error;
  return std::nullopt;
}

std::vector<shell::Option> TlsOptions() {
  auto file_option = [](const char* name, const char* help) {
    shell::Option option;
    option.long_name = name;
    option.help = help;
    option.kind = shell::Option::Kind::kString;
    return option;
  };
  // No kind is set, and TakeTlsOptions reads it as a switch with On.
  shell::Option insecure;
  insecure.long_name = "insecure";
  insecure.help = "do not check HTTPS collectors' certificates and host names (warns at every start)";
  return {file_option("ca-file", "trust the certificate authorities of this PEM file instead of the system's"),
          insecure,
          file_option("client-cert", "show HTTPS collectors this PEM certificate when they ask for one"),
          file_option("client-key", "the PEM private key of --client-cert, when not in the certificate's file")};
}

shell::Failure TakeTlsOptions(const shell::Values& process, std::ostream& err) {
  framework::TlsSettings settings;
  settings.ca_file = process.Text("ca-file");
  settings.insecure = process.On("insecure");
  settings.client_cert = process.Text("client-cert");
  settings.client_key = process.Text("client-key");
  // Checked before warning or applying, so rejected settings leave the current ones untouched.
  if (auto why = framework::CheckTlsSettings(settings)) return why;
  if (settings.insecure) err << framework::kInsecureWarning << std::endl;
  framework::SetTlsSettings(settings);
  return std::nullopt;
}

shell::Option FirstDeviceOption() {
  shell::Option first;
  first.long_name = "first-device";
  first.help = "number of the first device in fleet identities";
  first.kind = shell::Option::Kind::kInt;
  first.default_int = 1;
  first.show_default = true;
  return first;
}

shell::Failure TakeFirstDevice(const shell::Values& process, Handlers& handlers) {
  const int32_t first = process.Int("first-device");
  // Checking first >= 1 before the cast keeps a negative value from wrapping into a large unsigned
  // number; 0 and -5 are both rejected.
  if (first < 1 || static_cast<uint32_t>(first) > framework::kMaxDeviceNumber) {
    return "--first-device must be from 1 to " + std::to_string(framework::kMaxDeviceNumber);
  }
  handlers.SetFirstDevice(static_cast<uint32_t>(first));
  return std::nullopt;
}

std::vector<shell::Command> Commands(Handlers& handlers) {
  shell::Option interval;
  interval.short_name = 'i';
  interval.long_name = "interval";
  interval.help = "set data send interval in seconds";
  interval.kind = shell::Option::Kind::kInt;
  interval.default_int = 10;
  interval.show_default = true;

  shell::Option devices;
  devices.short_name = 'n';
  devices.long_name = "devices";
  devices.help = "number of devices, each with its own identity and schedule";
  devices.kind = shell::Option::Kind::kInt;
  devices.default_int = 1;
  devices.show_default = true;

  shell::Option own_connections;
  own_connections.long_name = "own-connections";
  own_connections.help = "give every device a connection of its own";

  shell::Option stamp;
  stamp.long_name = "stamp";
  stamp.help = "add a sequence number and the send time to every document's context";

  shell::Command start;
  start.name = "start";
  start.help = "Starts a data generator";
  start.options = {interval, devices, own_connections, stamp};
  start.arguments = {Generator("Name of the generator to start")};
  // All four option values go to Start as parsed, without range checks here.
  start.handler = [&handlers](const shell::Values& values) -> shell::Failure {
    handlers.Start(values.Arg("generator"), values.Int("interval"), values.Int("devices"),
                   values.On("own-connections"), values.On("stamp"));
    return std::nullopt;
  };

  shell::Command stop;
  stop.name = "stop";
  stop.help = "Stops a data generator";
  stop.arguments = {Generator("Name of the generator to stop")};
  stop.handler = [&handlers](const shell::Values& values) -> shell::Failure {
    handlers.Stop(values.Arg("generator"));
    return std::nullopt;
  };

  shell::Command set_ip;
  set_ip.name = "set-ip";
  set_ip.help = "Sets the destination IP address to send data to";
  set_ip.arguments = {Generator("Name of the generator"), Word("ip", "IP address to send data to")};
  set_ip.handler = [&handlers](const shell::Values& values) -> shell::Failure {
    handlers.SetIP(values.Arg("generator"), values.Arg("ip"));
    return std::nullopt;
  };

  shell::Command set_header;
  set_header.name = "set-header";
  set_header.help = "Adds a header to a data generator's requests, such as a token";
  set_header.arguments = {Generator("Name of the generator"), Word("header", "Name of the header, such as Authorization"),
                          Word("value", "Its value, never shown; empty to remove the header")};
  set_header.handler = [&handlers](const shell::Values& values) -> shell::Failure {
    // The only handler here whose failure comes from Handlers, for example a rejected header, and
    // it is passed on unchanged.
    return handlers.SetHeader(values.Arg("generator"), values.Arg("header"), values.Arg("value"));
  };

  shell::Command list;
  list.name = "list-simulators";
  list.help = "lists all simulators and their status";
  list.handler = [&handlers](const shell::Values&) -> shell::Failure {
    handlers.ListSimulators();
    return std::nullopt;
  };

  shell::Option watch;
  watch.short_name = 'w';
  watch.long_name = "watch";
  watch.help = "redraw every second until a key is pressed";
  shell::Argument shown = Generator("Name of the generator to show; all when left out");
  // Optional only for status; the other commands require a generator.
  shown.optional = true;
  shell::Command status;
  status.name = "status";
  status.help = "Shows what the data generators are doing";
  status.options = {watch};
  status.arguments = {shown};
  status.handler = [&handlers](const shell::Values& values) -> shell::Failure {
    handlers.Status(values.Arg("generator"), values.On("watch"));
    return std::nullopt;
  };

  // The replay command gets two hooks: one sends a recorded attempt to a destination, the other
  // writes the summary to a stream.
  ReplayHooks replay_hooks{
      [&handlers](const framework::Attempt& attempt, const std::string& destination) {
        return handlers.SendRecorded(attempt, destination);
      },
      [&handlers](std::ostream& out) { handlers.Summary(out); }};

  // The replay command writes to the handlers' output stream.
  return {start, stop, set_ip, set_header, list, status, ReplayCommand(std::move(replay_hooks), handlers.out())};
}

}  // namespace kelvardo
