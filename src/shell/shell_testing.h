/*
 * Builds a sample command set whose handlers echo what they receive to a stream, and a reader that
 * plays back scripted input in place of a terminal. SampleCommands captures `out` by reference in
 * every handler, so the stream must outlive the returned commands and any copies of them.
 * ScriptReader records each prompt and history line it is given, so a test can check what the
 * shell asked for and what it kept.
 */
#pragma once

// Test helpers: a small command set shaped like an operator's commands, whose
// handlers print what they were given, and a reader that plays back lines.

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "shell/command.h"
#include "shell/reader.h"

namespace shell::testing {

// Sets only the name and help; every other Argument field keeps its default.
inline Argument Arg(std::string name, std::string help) {
  Argument argument;
  argument.name = std::move(name);
  argument.help = std::move(help);
  return argument;
}

/// start [-i N] generator, stop generator, set-ip generator ip, list-simulators.
inline std::vector<Command> SampleCommands(std::ostream& out) {
  Option interval;
  interval.short_name = 'i';
  interval.long_name = "interval";
  interval.help = "set data send interval in seconds";
  interval.kind = Option::Kind::kInt;
  interval.default_int = 10;
  interval.show_default = true;

  Command start{"start", "Starts a data generator", {}, {interval},
                {Arg("generator", "Name of the generator to start")}, true,
                [&out](const Values& v) -> Failure {
                  // Writes the generator in brackets followed by the interval value, then reports
                  // no failure by returning std::nullopt.
                  out << "start [" << v.Arg("generator") << "] " << v.Int("interval") << '\n';
                  return std::nullopt;
                }};
  Command stop{"stop", "Stops a data generator", {}, {},
               {Arg("generator", "Name of the generator to stop")}, true,
               [&out](const Values& v) -> Failure {
                 out << "stop [" << v.Arg("generator") << "]\n";
                 return std::nullopt;
               }};
  Command set_ip{"set-ip", "Sets the destination IP address to send data to", {}, {},
                 {Arg("generator", "Name of the generator"), Arg("ip", "IP address to send data to")},
                 true,
                 [&out](const Values& v) -> Failure {
                   // Both positional arguments are printed in the order they are declared, each in
                   // its own brackets.
                   out << "set-ip [" << v.Arg("generator") << "] [" << v.Arg("ip") << "]\n";
                   return std::nullopt;
                 }};
  Command list{"list-simulators", "lists all simulators and their status", {}, {}, {}, true,
               [&out](const Values&) -> Failure {
                 out << "list\n";
                 return std::nullopt;
               }};
  // The commands come back in a fixed order: start, stop, set-ip, then list-simulators.
  return {start, stop, set_ip, list};
}

/// Plays back scripted reads, then reports the end of input.
class ScriptReader : public LineReader {
 public:
  explicit ScriptReader(std::deque<ReadResult> script) : script_(std::move(script)) {}

  static ReadResult Line(std::string text) { return {ReadResult::Kind::kLine, std::move(text)}; }
  static ReadResult Interrupt() { return {ReadResult::Kind::kInterrupt, ""}; }

  // The prompt is recorded on every call, including calls made after the script has run out.
  ReadResult Read(std::string_view prompt) override {
    prompts.emplace_back(prompt);
    // Once the script is used up, every call returns kEnd with empty text, so a shell loop driven
    // by this reader always stops.
    if (script_.empty()) return {ReadResult::Kind::kEnd, ""};
    ReadResult next = std::move(script_.front());
    script_.pop_front();
    return next;
  }
  void AddHistory(std::string_view line) override { history.emplace_back(line); }
  // Writes a visible marker instead of clearing, so a test can see where in the output a clear
  // happened.
  void ClearScreen(std::ostream& out) override { out << "<clear>"; }

  std::vector<std::string> prompts;
  std::vector<std::string> history;

 private:
  std::deque<ReadResult> script_;
};

}  // namespace shell::testing
