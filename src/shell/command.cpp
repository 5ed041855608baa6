/*
 * Gives Option and Argument their help-text pieces, gives a parsed Values getters that fall back
 * when a name is absent, and gives Command its option list and name matching. Help printing calls
 * TypeWord and DefaultText, and the parser fills Values. The getters return zero, off, an empty
 * text or an empty list for names that were never stored.
 */
#include "shell/command.h"

namespace shell {

std::string Option::TypeWord() const {
  switch (kind) {
    case Kind::kInt: return "int";
    case Kind::kString: return "string";
    // A switch has no type word; leaving the switch statement returns the empty string.
    case Kind::kSwitch: break;
  }
  return "";
}

std::string Option::DefaultText() const {
  if (!show_default) return "";
  // An int option with default -2 gives "(default: -2)"; a switch gives "true" or "false".
  std::string value = kind == Kind::kInt      ? std::to_string(default_int)
                      : kind == Kind::kString ? default_text
                                              : (default_on ? "true" : "false");
  return "(default: " + value + ")";
}

std::string Argument::TypeWord() const { return list ? "string list" : "string"; }

std::string Argument::DefaultText() const {
  // A required argument, or one without a default, shows nothing.
  if (!optional || default_value.empty()) return "";
  std::string value;
  if (list) {
    value = "[";
    // A list default of {"a", "b"} is written as "[a b]".
    for (std::size_t i = 0; i < default_value.size(); ++i) {
      if (i) value += ' ';
      value += default_value[i];
    }
    value += "]";
  } else {
    value = default_value.front();
  }
  // Only a single default that is an empty word can leave the value empty here, and then nothing
  // is shown.
  return value.empty() ? "" : "(default: " + value + ")";
}

int32_t Values::Int(const std::string& long_name) const {
  auto it = ints.find(long_name);
  return it == ints.end() ? 0 : it->second;
}

bool Values::On(const std::string& long_name) const {
  auto it = switches.find(long_name);
  return it != switches.end() && it->second;
}

std::string Values::Text(const std::string& long_name) const {
  auto it = texts.find(long_name);
  return it != texts.end() ? it->second : std::string();
}

std::string Values::Arg(const std::string& name) const {
  auto it = arguments.find(name);
  return it == arguments.end() || it->second.empty() ? std::string() : it->second.front();
}

const std::vector<std::string>& Values::List(const std::string& name) const {
  // A static empty list lets the getter return a reference for unknown names without it dangling.
  static const std::vector<std::string> kNone;
  auto it = arguments.find(name);
  return it == arguments.end() ? kNone : it->second;
}

std::vector<Option> Command::AllOptions() const {
  std::vector<Option> all;
  // FindOption takes the first option whose form matches, so the help option placed first wins
  // over a command option with the same form.
  if (help_option) all.push_back(HelpOption());
  all.insert(all.end(), options.begin(), options.end());
  return all;
}

bool Command::Names(const std::string& word) const {
  // The word must match the name or an alias exactly; prefixes do not count.
  if (word == name) return true;
  for (const std::string& alias : aliases) {
    if (word == alias) return true;
  }
  return false;
}

Option HelpOption() {
  Option help;
  help.short_name = 'h';
  help.long_name = "help";
  help.help = "display help";
  return help;
}

}  // namespace shell
