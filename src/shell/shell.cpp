/*
 * Runs a command shell over a list of Command entries. Run parses the process options and settles
 * colour and mode. It then prints completions or help, runs a --run file and the command-line
 * words, or hands over to RunInteractive, which picks a terminal or descriptor reader for Loop.
 * Loop and RunFile both gather backslash-continued lines with JoinContinued, split them into words
 * and pass them to RunLine, whose Dispatch parses the command's options and arguments and calls
 * its handler. The built-ins that Prepare appends after sorting stay at the end until the first
 * RunLine sorts again.
 */
#include "shell/shell.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/colour.h"
#include "shell/complete.h"
#include "shell/help.h"
#include "shell/options.h"
#include "shell/space.h"
#include "shell/split.h"

namespace shell {

namespace {

constexpr const char* kPromptColour = "33;1";
constexpr const char* kErrorColour = "31;1";
constexpr const char* kContinuationPrompt = "... ";

// Joins words from index `from` on with single spaces, so {"stop", "a", "b"} from 1 gives "a b";
// the result is empty when `from` is at or past the end.
std::string Join(const std::vector<std::string>& words, std::size_t from) {
  std::string joined;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (i > from) joined += ' ';
    joined += words[i];
  }
  return joined;
}

Option TextOption(const char* long_name, const char* help) {
  Option option;
  option.long_name = long_name;
  option.help = help;
  option.kind = Option::Kind::kString;
  return option;
}

// The order is help, nocolor, then run and complete when the config offers them, then the
// program's own options; help output and --complete candidates follow this order.
std::vector<Option> ProcessOptions(const Config& config) {
  Option nocolor;
  nocolor.long_name = "nocolor";
  nocolor.help = "disable color output";
  std::vector<Option> options{HelpOption(), nocolor};
  if (config.run_option) options.push_back(TextOption("run", "run the command lines of a file"));
  if (config.complete_option) {
    options.push_back(TextOption("complete", "print the completions of a command line"));
  }
  options.insert(options.end(), config.process_options.begin(), config.process_options.end());
  return options;
}

/// Adds a line read to the continuation pieces; once a line does not end in
/// a backslash, returns all pieces joined and trimmed and forgets them.
std::optional<std::string> JoinContinued(std::vector<std::string>& pieces, std::string_view line) {
  // The backslash is dropped before trimming, so "  -i 5\t\\" becomes the piece "-i 5".
  bool continued = !line.empty() && line.back() == '\\';
  if (continued) line.remove_suffix(1);
  pieces.emplace_back(Trim(line));
  if (continued) return std::nullopt;
  // The joined text is trimmed again because a line that was only a backslash leaves an empty
  // piece: pieces "" and "stop x" join to " stop x", then become "stop x".
  std::string joined(Trim(Join(pieces, 0)));
  pieces.clear();
  return joined;
}

/// A descriptor closed when it goes out of scope.
struct OwnedFd {
  explicit OwnedFd(int fd) : fd(fd) {}
  // A negative descriptor, as ::open returns on failure, is not closed.
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
  // Copying is deleted so that only one object closes a given descriptor.
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int fd;
};

}  // namespace

// process_options_ is built from config_, not from the moved-from parameter; config_ is declared
// before process_options_, so it is already set.
Shell::Shell(Config config, std::ostream& out, std::ostream& err)
    : config_(std::move(config)), out_(out), err_(err), process_options_(ProcessOptions(config_)) {}

void Shell::AddCommand(Command command) { commands_.push_back(std::move(command)); }

int Shell::Run(const std::vector<std::string>& args) {
  SortCommands();
  Values process;
  OptionsEnd end;
  // Parsing starts at args[0]; end.next is the index of the first word after the process options,
  // or after "--".
  if (Failure failure = ParseOptions(process_options_, args, 0, process, &end)) {
    err_ << "error: " << *failure << '\n';
    return 1;
  }
  // An explicit Config::colour wins over the terminal and TERM check; --nocolor turns colour off
  // either way, and --nocolor=false leaves the decision as it was.
  colour_ = config_.colour.value_or(ColourWanted(::isatty(STDOUT_FILENO) == 1, std::getenv("TERM"))) &&
            !process.On("nocolor");
  std::vector<std::string> words(args.begin() + static_cast<std::ptrdiff_t>(end.next), args.end());
  std::string script = process.Text("run");
  if (std::string line = process.Text("complete"); !line.empty()) {
    // --complete is handled before the mode and the program's callback; Prepare(false) leaves out
    // exit and clear, so they are never offered here.
    Prepare(false);
    for (const std::string& candidate : CompleteProcessLine(process_options_, commands_, line)) {
      out_ << Trim(candidate) << '\n';
    }
    return 0;
  }
  // With no command words and no run file the shell reads lines; this value also decides which
  // built-ins Prepare adds below.
  interactive_ = words.empty() && script.empty();
  // The program's callback is skipped when help is asked for, so a help request never fails on the
  // program's option checks.
  if (!process.On("help") && config_.on_process_options) {
    if (Failure failure = config_.on_process_options(process)) {
      err_ << "error: " << *failure << '\n';
      return 1;
    }
  }
  // Any command words after --help are ignored: the general help is printed and the status is 0.
  if (process.On("help")) {
    Prepare(false);
    HelpPage page{config_.name, config_.description, config_.underline_headlines, false, commands_,
                  process_options_};
    PrintGeneralHelp(out_, page);
    return 0;
  }
  Prepare(interactive_);
  if (!interactive_) {
    // The run file goes first; the command words run only if every line of the file succeeded.
    Failure failure = script.empty() ? std::nullopt : RunFile(script);
    if (!failure && !words.empty()) failure = RunLine(words);
    if (failure) {
      // out_ is flushed before the error so that command output written so far comes out ahead of
      // the error text.
      out_.flush();
      err_ << "error: " << *failure << '\n';
      return 1;
    }
    return 0;
  }
  return RunInteractive();
}

int Shell::RunInteractive() {
  if (config_.on_interactive) config_.on_interactive();
  std::unique_ptr<LineReader> reader;
  // A terminal reader is opened only when standard input is a terminal and standard output or
  // standard error is one too; it writes to standard output when that is a terminal, else to
  // standard error. Every other case reads standard input through FdReader.
  bool terminal_in = ::isatty(STDIN_FILENO) == 1;
  bool terminal_out = ::isatty(STDOUT_FILENO) == 1;
  if (terminal_in && (terminal_out || ::isatty(STDERR_FILENO) == 1)) {
    std::string error;
    reader = OpenTerminalReader(STDIN_FILENO, terminal_out ? STDOUT_FILENO : STDERR_FILENO,
                                [this](std::string_view text) { return Candidates(text); }, &error);
    if (!reader) {
      err_ << "error: " << error << '\n';
      return 1;
    }
  } else {
    reader = std::make_unique<FdReader>(STDIN_FILENO);
  }
  std::string error;
  LoopEnd end = Loop(*reader, &error);
  // std::_Exit runs no destructors or exit handlers and does not flush stdio, so out_ and all C
  // streams are flushed first.
  if (end == LoopEnd::kInterrupted) {
    // Nothing is released or stopped: the process ends here.
    out_.flush();
    std::fflush(nullptr);
    std::_Exit(1);
  }
  reader.reset();
  if (end == LoopEnd::kFailed) {
    out_.flush();
    err_ << "error: " << error << '\n';
    return 1;
  }
  return 0;
}

void Shell::Prepare(bool interactive) {
  // interactive_ must be set before AddBuiltins, which reads it to decide on exit and clear;
  // sorting comes first, so the built-ins stay after the program's commands until RunLine sorts
  // again.
  interactive_ = interactive;
  SortCommands();
  AddBuiltins();
}

void Shell::AddBuiltins() {
  // help takes all remaining words as one optional list, and with help_option off "help -h" fails
  // as an invalid flag.
  Argument names;
  names.name = "command";
  names.help = "the name of the command";
  names.list = true;
  names.optional = true;
  Command help;
  help.name = "help";
  help.help = "use 'help [command]' for command help";
  help.arguments = {names};
  help.help_option = false;
  help.handler = [this](const Values& values) { return Help(values); };
  commands_.push_back(std::move(help));
  if (!interactive_) return;

  Command exit;
  exit.name = "exit";
  exit.help = "exit the shell";
  exit.handler = [this](const Values&) -> Failure {
    // closing_ is read only at the top of Loop's next turn, so the line that ran exit finishes
    // first.
    closing_ = true;
    return std::nullopt;
  };
  commands_.push_back(std::move(exit));

  Command clear;
  clear.name = "clear";
  clear.help = "clear the screen";
  clear.handler = [this](const Values&) -> Failure {
    // reader_ is set only while Loop runs; outside it the escape sequence goes straight to out_.
    if (reader_) {
      reader_->ClearScreen(out_);
    } else {
      out_ << "\x1b[H";
    }
    return std::nullopt;
  };
  commands_.push_back(std::move(clear));
}

Failure Shell::Help(const Values& values) {
  const std::vector<std::string>& words = values.List("command");
  if (words.empty()) {
    HelpPage page{config_.name, config_.description, config_.underline_headlines, interactive_,
                  commands_, process_options_};
    PrintGeneralHelp(out_, page);
    return std::nullopt;
  }
  // An unknown name is printed as an error but returned as success, so a one-shot "help nosuch"
  // still exits with status 0.
  const Command* command = Find(words.front());
  if (!command) {
    PrintError("command not found");
    return std::nullopt;
  }
  Values ignored;
  // The words after the name are parsed against that command's options only to report bad flags
  // such as "help start -x"; the values are discarded and extra plain words are accepted.
  if (Failure failure = ParseOptions(command->AllOptions(), words, 1, ignored)) return failure;
  PrintCommandHelp(out_, *command, config_.underline_headlines);
  return std::nullopt;
}

Shell::LoopEnd Shell::Loop(LineReader& reader, std::string* error) {
  // reader_ lets the clear built-in reach this reader; closing_ is reset so the loop can run again
  // after an earlier exit.
  reader_ = &reader;
  closing_ = false;
  std::vector<std::string> pieces;
  int interrupts = 0;
  LoopEnd end = LoopEnd::kNormal;
  while (!closing_) {
    out_.flush();
    ReadResult read = reader.Read(pieces.empty() ? MainPrompt() : ContinuationPrompt());
    // interrupts counts consecutive interrupts and every line or refusal resets it; an interrupt
    // leaves pending pieces alone, so they join the next line.
    if (read.kind == ReadResult::Kind::kInterrupt) {
      if (++interrupts >= 2) {
        out_ << "interrupted\n";
        end = LoopEnd::kInterrupted;
        break;
      }
      out_ << "input Ctrl-c once more to exit\n";
      continue;
    }
    // End of input ends the loop normally and any pending pieces are never run.
    if (read.kind == ReadResult::Kind::kEnd) break;
    if (read.kind == ReadResult::Kind::kRefused) {
      // Nothing of the refused line runs, nor of a command it continued.
      interrupts = 0;
      pieces.clear();
      PrintError(read.text);
      continue;
    }
    if (read.kind == ReadResult::Kind::kError) {
      if (error) *error = read.text;
      end = LoopEnd::kFailed;
      break;
    }
    interrupts = 0;
    std::optional<std::string> joined = JoinContinued(pieces, read.text);
    // An unfinished or blank command is neither recorded nor run.
    if (!joined || joined->empty()) continue;
    // History is added before splitting, so a line with an unclosed quote is still recorded.
    reader.AddHistory(*joined);
    SplitResult split = Split(*joined);
    if (!split.ok()) {
      PrintError("invalid args: " + split.error);
      continue;
    }
    // A command failure is printed and the loop goes on.
    if (Failure failure = RunLine(split.words)) PrintError(*failure);
  }
  out_.flush();
  reader_ = nullptr;
  return end;
}

Failure Shell::RunFile(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of child processes; OwnedFd closes it on every return.
  OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return path + ": " + std::strerror(errno);
  FdReader reader(file.fd);
  std::vector<std::string> pieces;
  // number counts every line read, blank and comment lines included, so reported numbers match the
  // file.
  int number = 0;
  int first = 0;  // where the command line being gathered began
  for (;;) {
    ReadResult read = reader.Read("");
    // At end of file an unfinished continuation is dropped without running.
    if (read.kind == ReadResult::Kind::kEnd) return std::nullopt;
    // A refused or failed read ends the file with the reader's text.
    if (read.kind != ReadResult::Kind::kLine) return path + ": " + read.text;
    ++number;
    // first records where a command began, so a failure in "start \\" followed by "  -x b" is
    // reported at the first of the two lines; a "#" line inside a continuation is joined as text.
    if (pieces.empty()) {
      first = number;
      if (Trim(read.text).substr(0, 1) == "#") continue;  // a comment
    }
    std::optional<std::string> line = JoinContinued(pieces, read.text);
    if (!line || line->empty()) continue;
    SplitResult split = Split(*line);
    Failure failure = split.ok() ? RunLine(split.words) : Failure("invalid args: " + split.error);
    // file_line_refused is asked only after a line that ran without a Failure.
    if (!failure && config_.file_line_refused) failure = config_.file_line_refused();
    if (failure) return path + ":" + std::to_string(first) + ": " + *failure;
  }
}

Failure Shell::RunLine(const std::vector<std::string>& words) {
  Failure failure = Dispatch(words);
  // The first line run sorts once more, moving the built-ins that Prepare appended into name
  // order.
  if (!resorted_) {
    resorted_ = true;
    SortCommands();
  }
  return failure;
}

Failure Shell::Dispatch(const std::vector<std::string>& words) {
  const Command* command = words.empty() ? nullptr : Find(words.front());
  if (!command) return "unknown command, try 'help'";
  Values values;
  OptionsEnd end;
  // Options are parsed from words[1]; end.next is the first word after them, or after "--".
  if (Failure failure = ParseOptions(command->AllOptions(), words, 1, values, &end)) return failure;
  if (command->help_option && values.On("help")) {
    PrintCommandHelp(out_, *command, config_.underline_headlines);
    return std::nullopt;
  }
  std::size_t pos = end.next;
  // Arguments are filled in declaration order: each takes one word and a list takes all the rest;
  // when words run out an optional one gets its default and a required one fails, so "set-ip
  // smartcity" reports 'ip' missing.
  for (const Argument& argument : command->arguments) {
    std::vector<std::string>& taken = values.arguments[argument.name];
    if (pos < words.size()) {
      std::size_t until = argument.list ? words.size() : pos + 1;
      taken.assign(words.begin() + static_cast<std::ptrdiff_t>(pos),
                   words.begin() + static_cast<std::ptrdiff_t>(until));
      pos = until;
    } else if (argument.optional) {
      taken = argument.default_value;
    } else {
      return "missing argument '" + argument.name + "'";
    }
  }
  // Leftover words are an error; Join shows them with single spaces, so "now  or\tlater" appears
  // as "now or later".
  if (pos < words.size()) {
    return "invalid usage of command '" + command->name + "' (unconsumed input '" + Join(words, pos) +
           "'), try 'help'";
  }
  // A command without a handler succeeds without doing anything.
  return command->handler ? command->handler(values) : std::nullopt;
}

const Command* Shell::Find(const std::string& word) const {
  for (const Command& command : commands_) {
    // The first match in the current order wins.
    if (command.Names(word)) return &command;
  }
  return nullptr;
}

void Shell::SortCommands() {
  // stable_sort keeps commands with equal names in the order they were added.
  std::stable_sort(commands_.begin(), commands_.end(),
                   [](const Command& a, const Command& b) { return a.name < b.name; });
}

void Shell::PrintError(const std::string& text) {
  // Errors from command lines go to out_, not err_; only the "error: " prefix is coloured.
  out_ << Paint("error: ", kErrorColour, colour_) << text << '\n';
}

std::string Shell::MainPrompt() const { return Paint(config_.prompt, kPromptColour, colour_); }

std::string Shell::ContinuationPrompt() const {
  return Paint(kContinuationPrompt, kPromptColour, colour_);
}

std::vector<std::string> Shell::Candidates(std::string_view before_cursor) const {
  return Complete(commands_, before_cursor);
}

}  // namespace shell
