/*
 * Parses the option words at the front of a command line into Values and converts inline values.
 * ParseOptions first stores every option's default, then reads words while they begin with "-". It
 * matches "-x" and "--name" forms through FindOption and takes a value either after "=" or from
 * the next word. It returns the first error as text and reports through OptionsEnd where the
 * options stopped.
 */
#include "shell/options.h"

#include <cstdint>

namespace shell {

namespace {

const Option* FindOption(const std::vector<Option>& options, std::string_view name) {
  for (const Option& option : options) {
    // A short form matches only a word of exactly two characters, so "-ab" is not taken as two
    // switches.
    if (name.size() == 2 && option.short_name != 0 && name[0] == '-' && name[1] == option.short_name) {
      return &option;
    }
    // The size check keeps "--" alone from matching an option with an empty long name.
    if (name.size() > 2 && name.substr(0, 2) == "--" && name.substr(2) == option.long_name) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<int32_t> ParseInt32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A sign with no digits fails.
  if (text.empty()) return std::nullopt;
  // A negative number may reach 2147483648, so "-2147483648" parses while "2147483648" fails.
  const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checking after each digit stops the int64 value from ever growing past the limit.
    if (value > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

std::optional<bool> ParseSwitch(std::string_view text) {
  // Only these exact spellings count; "yes" or "TrUe" is refused.
  for (std::string_view on : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == on) return true;
  }
  for (std::string_view off : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == off) return false;
  }
  return std::nullopt;
}

Failure ParseOptions(const std::vector<Option>& options, const std::vector<std::string>& words,
                     std::size_t pos, Values& values, OptionsEnd* end) {
  // Defaults are stored before parsing, so every option has a value even when no word names it,
  // and a failure leaves the values partly filled.
  for (const Option& option : options) {
    if (option.kind == Option::Kind::kInt) {
      values.ints[option.long_name] = option.default_int;
    } else if (option.kind == Option::Kind::kString) {
      values.texts[option.long_name] = option.default_text;
    } else {
      values.switches[option.long_name] = option.default_on;
    }
  }
  OptionsEnd stop;
  while (pos < words.size()) {
    const std::string& word = words[pos];
    // Any word that begins with "-", a negative number included, is taken as an option.
    if (word.empty() || word[0] != '-') break;
    // The position moves past "--" before the loop stops, so next points after it.
    ++pos;
    if (word == "--") {
      stop.saw_dashes = true;
      break;
    }
    std::size_t eq = word.find('=', 1);
    std::string name = word.substr(0, eq);
    const Option* option = FindOption(options, name);
    if (!option) return "invalid flag: " + name;
    // A switch never takes the next word; "--quiet=false" turns it off and "--quiet" alone turns
    // it on.
    if (option->kind == Option::Kind::kSwitch) {
      bool on = true;
      if (eq != std::string::npos) {
        std::optional<bool> parsed = ParseSwitch(std::string_view(word).substr(eq + 1));
        if (!parsed) return "invalid boolean value for flag: " + name;
        on = *parsed;
      }
      values.switches[option->long_name] = on;
      continue;
    }
    if (option->kind == Option::Kind::kString) {
      // "--name=" gives an empty text; "--name" alone takes the next word.
      if (eq != std::string::npos) {
        values.texts[option->long_name] = word.substr(eq + 1);
        continue;
      }
      if (pos >= words.size()) return "missing string value for flag: " + name;
      values.texts[option->long_name] = words[pos++];
      continue;
    }
    // Unlike a text option, "--level=" with nothing after it takes the next word, so "-i 5",
    // "-i=5" and "-i= 5" all give 5.
    std::string text = eq == std::string::npos ? std::string() : word.substr(eq + 1);
    if (text.empty()) {
      if (pos >= words.size()) return "missing int value for flag: " + name;
      text = words[pos++];
    }
    std::optional<int32_t> number = ParseInt32(text);
    if (!number) return "invalid int value for flag: " + name;
    values.ints[option->long_name] = *number;
  }
  // On failure this is never reached, so end is left untouched.
  stop.next = pos;
  if (end) *end = stop;
  return std::nullopt;
}

}  // namespace shell
