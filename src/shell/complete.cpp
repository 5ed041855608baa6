#include "shell/complete.h"

#include "shell/options.h"
#include "shell/space.h"
#include "shell/split.h"

namespace shell {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::vector<std::string> OptionCandidates(const Command& command, const std::string& prefix) {
  std::vector<std::string> candidates;
  auto offer = [&](const std::string& form) {
    if (form.size() > prefix.size() && StartsWith(form, prefix)) candidates.push_back(form + " ");
  };
  for (const Option& option : command.AllOptions()) {
    std::string long_form = "--" + option.long_name;
    std::string short_form = option.short_name ? std::string{'-', option.short_name} : "";
    if (prefix.empty()) {
      offer(long_form);
      if (!short_form.empty()) offer(short_form);
    } else {
      if (!short_form.empty()) offer(short_form);
      offer(long_form);
    }
  }
  return candidates;
}

}  // namespace

std::vector<std::string> Complete(const std::vector<Command>& commands, std::string_view before_cursor) {
  SplitResult split = Split(before_cursor);
  std::vector<std::string> words = split.ok() ? split.words : SplitAtSpace(before_cursor);
  std::string prefix;
  if (!before_cursor.empty() && !EndsInSpace(before_cursor) && !words.empty()) {
    prefix = words.back();
    words.pop_back();
  }
  if (!words.empty() && words.front() == "help") words.erase(words.begin());

  std::vector<std::string> candidates;
  if (words.empty()) {
    for (const Command& command : commands) {
      if (StartsWith(command.name, prefix)) candidates.push_back(command.name + " ");
    }
    return candidates;
  }
  const Command* command = nullptr;
  for (const Command& c : commands) {
    if (c.Names(words.front())) {
      command = &c;
      break;
    }
  }
  if (!command) return candidates;
  Values values;
  OptionsEnd end;
  if (ParseOptions(command->AllOptions(), words, 1, values, &end) || end.saw_dashes ||
      end.next != words.size()) {
    return candidates;
  }
  return OptionCandidates(*command, prefix);
}

}  // namespace shell
