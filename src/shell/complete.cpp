/*
 * Computes Tab candidates for the interactive shell and for a whole process command line. Cut
 * splits the text before the cursor into finished words and the word under the cursor.
 * ParseOptions then runs over the finished words: option forms are offered only while every word
 * after the command name is an option. Command names are offered while no command has been named
 * yet. Each candidate ends in a space, so accepting it starts the next word.
 */
#include "shell/complete.h"

#include "shell/options.h"
#include "shell/space.h"
#include "shell/split.h"

namespace shell {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

/// The text before the cursor: the words already typed and the beginning of
/// the one being typed (empty after a space).
struct Typed {
  std::vector<std::string> words;
  std::string prefix;
};

Typed Cut(std::string_view before_cursor) {
  SplitResult split = Split(before_cursor);
  // When Split fails, such as on an unclosed quote, plain splitting at spaces is used, so a word
  // like "\"st" becomes a prefix that matches nothing.
  Typed typed{split.ok() ? split.words : SplitAtSpace(before_cursor), ""};
  // After "start " the prefix is empty and "start" is a finished word; without the trailing space
  // "start" is the prefix itself.
  if (!before_cursor.empty() && !EndsInSpace(before_cursor) && !typed.words.empty()) {
    typed.prefix = typed.words.back();
    typed.words.pop_back();
  }
  return typed;
}

std::vector<std::string> OptionCandidates(const std::vector<Option>& options, const std::string& prefix) {
  std::vector<std::string> candidates;
  auto offer = [&](const std::string& form) {
    // An option form must be longer than the prefix, so "--interval" typed in full offers nothing,
    // while a complete command name still offers itself.
    if (form.size() > prefix.size() && StartsWith(form, prefix)) candidates.push_back(form + " ");
  };
  for (const Option& option : options) {
    std::string long_form = "--" + option.long_name;
    std::string short_form = option.short_name ? std::string{'-', option.short_name} : "";
    // With an empty prefix the long form comes first, otherwise the short form, so "start " gives
    // "--help -h ..." and "start -" gives "-h --help ...".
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

std::vector<std::string> CommandCandidates(const std::vector<Command>& commands, const std::string& prefix) {
  std::vector<std::string> candidates;
  for (const Command& command : commands) {
    if (StartsWith(command.name, prefix)) candidates.push_back(command.name + " ");
  }
  return candidates;
}

/// True when `words[from...]` are options of `options` and nothing else.
bool OnlyOptions(const std::vector<Option>& options, const std::vector<std::string>& words, std::size_t from) {
  Values values;
  OptionsEnd end;
  // Fails on an unknown flag, a missing value, a "--" or a word that is not an option; for example
  // "start -i " lacks the int value, so nothing is offered.
  return !ParseOptions(options, words, from, values, &end) && !end.saw_dashes && end.next == words.size();
}

std::vector<std::string> CompleteWords(const std::vector<Command>& commands, std::vector<std::string> words,
                                       const std::string& prefix) {
  // Only one leading "help" is dropped, so "help start -" completes the options of start.
  if (!words.empty() && words.front() == "help") words.erase(words.begin());
  if (words.empty()) return CommandCandidates(commands, prefix);
  for (const Command& command : commands) {
    if (!command.Names(words.front())) continue;
    // Once an argument has been typed, as in "start smartcity ", nothing is offered.
    if (!OnlyOptions(command.AllOptions(), words, 1)) return {};
    return OptionCandidates(command.AllOptions(), prefix);
  }
  return {};
}

}  // namespace

std::vector<std::string> Complete(const std::vector<Command>& commands, std::string_view before_cursor) {
  Typed typed = Cut(before_cursor);
  return CompleteWords(commands, std::move(typed.words), typed.prefix);
}

std::vector<std::string> CompleteProcessLine(const std::vector<Option>& process_options,
                                             const std::vector<Command>& commands, std::string_view line) {
  Typed typed = Cut(line);
  // The only word typed is still the program name, as in "sim".
  if (typed.words.empty()) return {};  // still on the program name
  Values values;
  OptionsEnd end;
  // An unknown process flag, as in "sim --bogus ", stops all completion.
  if (ParseOptions(process_options, typed.words, 1, values, &end)) return {};
  // Still among the process options: the command names come first, then the process options.
  if (end.next == typed.words.size() && !end.saw_dashes) {
    std::vector<std::string> candidates = CommandCandidates(commands, typed.prefix);
    for (std::string& option : OptionCandidates(process_options, typed.prefix)) candidates.push_back(option);
    return candidates;
  }
  // The remaining words start at the command word; after "sim -- st" they are empty, so
  // CompleteWords offers command names for "st", and "sim -- -" matches no command.
  std::vector<std::string> rest(typed.words.begin() + static_cast<std::ptrdiff_t>(end.next), typed.words.end());
  return CompleteWords(commands, std::move(rest), typed.prefix);
}

}  // namespace shell
