/*
 * Prints help pages as aligned plain-text tables. Options, arguments and commands become rows of
 * cells, with options and commands sorted by name, and PrintTable pads each column to its widest
 * trimmed cell. PrintGeneralHelp and PrintCommandHelp lay out headlines, usage lines and these
 * tables, with blank lines between the sections.
 */
#include "shell/help.h"

#include <algorithm>

#include "shell/space.h"

namespace shell {

namespace {

/// The cells of an option or argument row: three empty cells sit between the
/// type word and the help text.
Row DetailRow(std::string first, std::string second, std::string type, const std::string& help,
              const std::string& default_text) {
  // The three empty cells have width zero but each still adds the gap, so with a gap of 1 the help
  // starts four spaces after the type column. An empty default leaves a trailing space that
  // PrintTable trims.
  return {std::move(first), std::move(second), std::move(type), "", "", "", help + " " + default_text};
}

std::vector<Row> OptionRows(std::vector<Option> options) {
  // Sorting by long name puts help rows in name order, not in registration order; stable_sort
  // keeps equal names in input order.
  std::stable_sort(options.begin(), options.end(),
                   [](const Option& a, const Option& b) { return a.long_name < b.long_name; });
  std::vector<Row> rows;
  for (const Option& option : options) {
    // Gives "-q," for a short form; an empty cell still keeps the long forms in one column.
    std::string short_form = option.short_name ? std::string{'-', option.short_name, ','} : "";
    rows.push_back(DetailRow(short_form, "--" + option.long_name, option.TypeWord(), option.help,
                             option.DefaultText()));
  }
  return rows;
}

std::vector<Row> ArgumentRows(const std::vector<Argument>& arguments) {
  std::vector<Row> rows;
  for (const Argument& argument : arguments) {
    rows.push_back(DetailRow(argument.name, "", argument.TypeWord(), argument.help,
                             argument.DefaultText()));
  }
  return rows;
}

std::vector<Row> CommandRows(std::vector<Command> commands) {
  std::stable_sort(commands.begin(), commands.end(),
                   [](const Command& a, const Command& b) { return a.name < b.name; });
  std::vector<Row> rows;
  for (const Command& command : commands) {
    std::string names = command.name;
    for (const std::string& alias : command.aliases) names += ", " + alias;
    // Two-cell rows: the name with its aliases joined by ", ", then the help.
    rows.push_back({names, command.help});
  }
  return rows;
}

std::string UsageLine(const Command& command) {
  std::string line = "  " + command.name;
  // "[flags]" appears whenever the command has an option, the standard help option included.
  if (!command.AllOptions().empty()) line += " [flags]";
  for (const Argument& argument : command.arguments) {
    std::string word = argument.name + (argument.list ? "..." : "");
    // An optional list argument named rest is written as "[rest...]".
    line += " " + (argument.optional ? "[" + word + "]" : word);
  }
  return line;
}

}  // namespace

void PrintTable(std::ostream& out, const std::vector<Row>& rows, int gap) {
  std::vector<std::size_t> widths;
  for (const Row& row : rows) {
    // Rows may differ in length; the widths grow to the longest row.
    if (row.size() > widths.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Widths count the bytes of the trimmed cell.
      widths[i] = std::max(widths[i], Trim(row[i]).size());
    }
  }
  const std::string spacing(static_cast<std::size_t>(gap), ' ');
  for (const Row& row : rows) {
    std::string line = "  ";
    for (std::size_t i = 0; i < row.size(); ++i) {
      std::string_view cell = Trim(row[i]);
      line += cell;
      // The last cell of a row gets no padding and no gap, so lines carry no trailing spaces, even
      // in a shorter row.
      if (i + 1 == row.size()) break;
      // No underflow: widths[i] was measured over the same trimmed cells.
      line.append(widths[i] - cell.size(), ' ');
      line += spacing;
    }
    out << line << '\n';
  }
}

void PrintHeadline(std::ostream& out, std::string_view text, bool underline) {
  out << text << '\n';
  if (underline) out << std::string(text.size(), '=') << '\n';
}

void PrintGeneralHelp(std::ostream& out, const HelpPage& page) {
  if (!page.description.empty()) out << '\n' << page.description << '\n';
  // The usage line and the process flags appear only outside the interactive shell.
  if (!page.interactive) {
    out << '\n';
    PrintHeadline(out, "Usage:", page.underline);
    out << "  " << page.name << " [command]\n";
  }
  out << '\n';
  PrintHeadline(out, "Commands:", page.underline);
  // Command rows use a gap of 2, detail rows a gap of 1.
  PrintTable(out, CommandRows(page.commands), 2);
  if (!page.interactive) {
    out << '\n';
    PrintHeadline(out, "Flags:", page.underline);
    PrintTable(out, OptionRows(page.process_options), 1);
  }
  out << '\n';
}

void PrintCommandHelp(std::ostream& out, const Command& command, bool underline) {
  out << '\n' << command.help << '\n';
  out << '\n';
  PrintHeadline(out, "Usage:", underline);
  out << UsageLine(command) << '\n';
  if (!command.arguments.empty()) {
    out << '\n';
    PrintHeadline(out, "Args:", underline);
    PrintTable(out, ArgumentRows(command.arguments), 1);
  }
  std::vector<Option> options = command.AllOptions();
  if (!options.empty()) {
    out << '\n';
    PrintHeadline(out, "Flags:", underline);
    PrintTable(out, OptionRows(options), 1);
  }
  out << '\n';
}

}  // namespace shell
