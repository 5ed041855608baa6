#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.h"
#include "shell/reader.h"

namespace shell {

/// The fixed settings of a shell.
struct Config {
  std::string name;
  std::string description;
  std::string prompt;
  bool underline_headlines = false;
  /// Whether colour may be written; decided from standard output and TERM when unset.
  std::optional<bool> colour;
  /// Runs once the interactive mode has been chosen, before the first line is read.
  std::function<void()> on_interactive;
  /// Process-level options of the program, shown after the shell's own.
  std::vector<Option> process_options;
  /// Runs once the process options are parsed, before any command line; a
  /// failure ends the run with status 1 and "error: " plus its text.
  std::function<Failure(const Values&)> on_process_options;
  /// Offers the process option --run FILE: the command lines of FILE run one
  /// after another before a command line given on the process command line,
  /// without prompts, and the first that fails ends the run as a failed
  /// one-shot command does. The interactive loop is then not entered.
  bool run_option = false;
  /// Asked after each line of a --run file that ran without failing: a
  /// refusal the command printed as an ordinary result (an unknown name, for
  /// instance) that should end the file's run as a failure, or nothing. A
  /// run file is written once and run unattended, so what an operator at the
  /// prompt would read and retype has to stop it instead.
  std::function<Failure()> file_line_refused = nullptr;
  /// Offers the process option --complete LINE: prints the Tab candidates for
  /// LINE, a process command line typed up to the cursor, one per line.
  bool complete_option = false;
};

/// A command shell: runs one command line given on the process command line,
/// or reads command lines until it is told to stop.
class Shell {
 public:
  enum class LoopEnd { kNormal, kInterrupted, kFailed };

  Shell(Config config, std::ostream& out, std::ostream& err);

  /// Adds a command; commands are added before Run.
  void AddCommand(Command command);

  /// Runs with the process arguments (program name left out) and returns the
  /// exit status. A second consecutive interrupt ends the process at once.
  int Run(const std::vector<std::string>& args);

  /// Chooses the mode: sorts the commands and adds the built-ins (exit and
  /// clear only in the interactive mode). Run does this itself.
  void Prepare(bool interactive);
  /// Reads and runs command lines until exit, end of input, a second
  /// consecutive interrupt or a read failure (whose text goes to `error`).
  LoopEnd Loop(LineReader& reader, std::string* error);
  /// Runs one command line given as words.
  Failure RunLine(const std::vector<std::string>& words);
  /// Runs the command lines of a file until the first that fails; its
  /// failure names the file and the line.
  Failure RunFile(const std::string& path);
  /// Tab candidates for the text before the cursor.
  std::vector<std::string> Candidates(std::string_view before_cursor) const;

  /// The commands in their current order.
  const std::vector<Command>& commands() const { return commands_; }
  /// Sets whether colour is written (normally decided by Run).
  void SetColour(bool on) { colour_ = on; }
  /// Whether colour is written (decided by Run before any command runs).
  bool colour() const { return colour_; }

 private:
  Failure Dispatch(const std::vector<std::string>& words);
  const Command* Find(const std::string& word) const;
  void SortCommands();
  void AddBuiltins();
  Failure Help(const Values& values);
  void PrintError(const std::string& text);
  std::string MainPrompt() const;
  std::string ContinuationPrompt() const;
  int RunInteractive();

  Config config_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<Command> commands_;
  std::vector<Option> process_options_;
  bool colour_ = false;
  bool interactive_ = true;
  bool resorted_ = false;
  bool closing_ = false;
  LineReader* reader_ = nullptr;
};

}  // namespace shell
