// Runs arbitrary command lines (one word per input line) through the shell's
// option and argument rules, with commands shaped like the operator's four
// and the built-ins. Checks that every failure is one of the shell's error
// texts and that a handler only ever sees what the rules allow.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.h"
#include "shell/shell.h"

namespace {

// Aborting makes libFuzzer keep the input as a crash, and the message names which check broke.
void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_command_line: %s\n", what);
    std::abort();
  }
}

// Builds a positional argument with the given name and a fixed help text.
shell::Argument Arg(const char* name) {
  shell::Argument a;
  a.name = name;
  a.help = "argument";
  return a;
}

/// The operator's four commands, with handlers that check what they get.
std::vector<shell::Command> Commands(const std::vector<std::string>& words) {
  // True only when `value` equals one whole input word. This lets a handler confirm that the shell
  // passed a word through unchanged rather than splicing or inventing text.
  auto from_input = [&words](const std::string& value) {
    for (const std::string& w : words) {
      if (w == value) return true;
    }
    return false;
  };
  // An int option with a default lets inputs reach the shell's missing and invalid int value
  // errors.
  shell::Option interval;
  interval.short_name = 'i';
  interval.long_name = "interval";
  interval.help = "set data send interval in seconds";
  interval.kind = shell::Option::Kind::kInt;
  interval.default_int = 10;
  interval.show_default = true;

  // The handler returns no failure; its only job is the check on what it received.
  shell::Command start{"start", "Starts a data generator", {}, {interval}, {Arg("generator")}, true,
                       [from_input](const shell::Values& v) -> shell::Failure {
                         Require(from_input(v.Arg("generator")), "start: generator not from the input");
                         return std::nullopt;
                       }};
  shell::Command stop{"stop", "Stops a data generator", {}, {}, {Arg("generator")}, true,
                      [from_input](const shell::Values& v) -> shell::Failure {
                        Require(from_input(v.Arg("generator")), "stop: generator not from the input");
                        return std::nullopt;
                      }};
  // With two positionals, a line that gives only one of them can reach "missing argument 'ip'".
  shell::Command set_ip{"set-ip", "Sets the destination IP address to send data to", {}, {},
                        {Arg("generator"), Arg("ip")}, true,
                        [from_input](const shell::Values& v) -> shell::Failure {
                          Require(from_input(v.Arg("generator")) && from_input(v.Arg("ip")),
                                  "set-ip: argument not from the input");
                          return std::nullopt;
                        }};
  shell::Command list{"list-simulators", "lists all simulators and their status", {}, {}, {}, true,
                      [](const shell::Values&) -> shell::Failure { return std::nullopt; }};
  return {start, stop, set_ip, list};
}

/// Whether `text` is one of the shell's error texts (words may hold any byte).
bool Known(const std::string& text) {
  // These errors carry no input text, so they are compared whole.
  static const char* const exact[] = {"unknown command, try 'help'", "missing argument 'generator'",
                                      "missing argument 'ip'"};
  for (const char* e : exact) {
    if (text == e) return true;
  }
  // These end with the offending flag, which may hold any input bytes, so only the fixed start is
  // compared.
  static const char* const flag[] = {"invalid flag: -", "missing int value for flag: -",
                                     "invalid int value for flag: -",
                                     "invalid boolean value for flag: -"};
  for (const char* f : flag) {
    if (text.starts_with(f)) return true;
  }
  // The usage error embeds the command name and the leftover input, so only its fixed start, end
  // and middle are checked.
  return text.starts_with("invalid usage of command '") && text.ends_with("'), try 'help'") &&
         text.find("' (unconsumed input '") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  // Each newline ends a word: "a\n\nb" gives "a", "" and "b", while a trailing newline adds no
  // empty word.
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    words.emplace_back(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  if (words.empty()) return 0;

  // Output goes to in-memory streams and colour is off, so runs print nothing.
  std::ostringstream out, err;
  shell::Config config;
  config.name = "kelvardo";
  config.description = "fuzz";
  config.prompt = "kelvardo> ";
  config.colour = false;
  shell::Shell sh(config, out, err);
  // The commands are built from this input's words so their handlers can check arguments against
  // them.
  for (shell::Command& c : Commands(words)) sh.AddCommand(std::move(c));
  // The parity of the input size picks the flag, so both settings are exercised without spending
  // an input byte.
  sh.Prepare(size % 2 == 0);
  shell::Failure failure = sh.RunLine(words);
  if (failure) {
    Require(Known(*failure), "failure text is not one of the shell's");
  }
  return 0;
}
