#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.h"

namespace shell {

using Row = std::vector<std::string>;

/// Prints rows as columns: each line starts with two spaces, every cell but
/// the last is padded to its column's widest cell (in bytes) and followed by
/// `gap` spaces, and the last cell follows unpadded. Cells are trimmed first.
void PrintTable(std::ostream& out, const std::vector<Row>& rows, int gap);

/// Prints a headline on its own line, underlined with "=" when asked.
void PrintHeadline(std::ostream& out, std::string_view text, bool underline);

/// What general help is printed about.
struct HelpPage {
  std::string name;         // the shell's name, for the usage line
  std::string description;  // printed first when not empty
  bool underline = false;
  bool interactive = true;  // false adds the usage line and the process options
  std::vector<Command> commands;
  std::vector<Option> process_options;
};

/// The general help: description, commands and, outside the interactive
/// shell, the usage line and the process options.
void PrintGeneralHelp(std::ostream& out, const HelpPage& page);

/// The help of one command: its help text, usage line, arguments and options.
void PrintCommandHelp(std::ostream& out, const Command& command, bool underline);

}  // namespace shell
