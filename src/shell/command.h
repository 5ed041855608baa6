#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace shell {

/// An option of a command or of the process: an on/off switch, a signed
/// 32-bit integer or a text.
struct Option {
  enum class Kind { kSwitch, kInt, kString };

  char short_name = 0;  // 0 when the option has no short form
  std::string long_name;
  std::string help;
  Kind kind = Kind::kSwitch;
  int32_t default_int = 0;
  bool default_on = false;
  std::string default_text;
  bool show_default = false;

  /// The type word shown in help: "int", "string" or nothing.
  std::string TypeWord() const;
  /// "(default: ...)" when the default is to be shown, otherwise empty.
  std::string DefaultText() const;
};

/// A positional argument of a command.
struct Argument {
  std::string name;
  std::string help;
  bool list = false;      // takes every remaining word
  bool optional = false;  // may be left out; then takes `default_value`
  std::vector<std::string> default_value;

  /// The type word shown in help: "string" or "string list".
  std::string TypeWord() const;
  /// "(default: ...)" for an optional argument with a printable default.
  std::string DefaultText() const;
};

/// The options and arguments of one parsed command line.
struct Values {
  std::map<std::string, int32_t> ints;                        // by long name
  std::map<std::string, bool> switches;                       // by long name
  std::map<std::string, std::string> texts;                   // by long name
  std::map<std::string, std::vector<std::string>> arguments;  // by name

  int32_t Int(const std::string& long_name) const;
  bool On(const std::string& long_name) const;
  /// The value of a text option (empty when unknown).
  std::string Text(const std::string& long_name) const;
  /// The word of a single argument (empty when absent).
  std::string Arg(const std::string& name) const;
  const std::vector<std::string>& List(const std::string& name) const;
};

/// What a command handler answers: nothing on success, else the error text.
using Failure = std::optional<std::string>;
using Handler = std::function<Failure(const Values&)>;

/// One command the shell can run.
struct Command {
  std::string name;
  std::string help;
  std::vector<std::string> aliases;
  std::vector<Option> options;  // the command's own, in registration order
  std::vector<Argument> arguments;
  bool help_option = true;  // carries the standard -h/--help option
  Handler handler;

  /// Every option in registration order, the standard help option first.
  std::vector<Option> AllOptions() const;
  /// True when `word` is the command's name or one of its aliases.
  bool Names(const std::string& word) const;
};

/// The standard -h/--help switch.
Option HelpOption();

}  // namespace shell
