/*
 * Checks the exact text that PrintTable, PrintCommandHelp and PrintGeneralHelp write, byte for
 * byte.
 */
#include "shell/help.h"

#include <gtest/gtest.h>

#include <sstream>

namespace shell {
namespace {

TEST(HelpTest, TablePadsTrimmedCellsAndKeepsGapsOfEmptyColumns) {
  std::ostringstream out;
  // The first column is 9 wide ("long-name"), the second 1 ("c"), the third 3 ("int"). The short
  // row "b", "c" ends unpadded after "c", and the tab of "text\t" is trimmed away.
  PrintTable(out, {{" a ", "", "int", "x"}, {"long-name", "", "", "text\t"}, {"b", "c"}}, 1);
  EXPECT_EQ(out.str(),
            "  a           int x\n"
            "  long-name       text\n"
            "  b         c\n");
}

TEST(HelpTest, CommandHelpWithOptionalListAndDefaults) {
  Option level;
  level.long_name = "level";
  level.help = "how loud";
  level.kind = Option::Kind::kInt;
  level.default_int = -2;
  level.show_default = true;
  Option quiet;
  quiet.short_name = 'q';
  quiet.long_name = "quiet";
  quiet.help = "say less";
  quiet.default_on = true;  // not shown: show_default is off
  // Optional with the default "home", which is shown; rest below is an optional list with no
  // default, so it shows none.
  Argument target{"target", "where to", false, true, {"home"}};
  Argument rest{"rest", "what else", true, true, {}};
  // With help_option on, the standard help switch is added, and the flags print sorted by long
  // name: help, level, quiet.
  Command command{"go", "goes somewhere", {}, {quiet, level}, {target, rest}, true, nullptr};

  std::ostringstream out;
  PrintCommandHelp(out, command, false);
  EXPECT_EQ(out.str(),
            "\ngoes somewhere\n"
            "\nUsage:\n"
            "  go [flags] [target] [rest...]\n"
            "\nArgs:\n"
            "  target  string         where to (default: home)\n"
            "  rest    string list    what else\n"
            "\nFlags:\n"
            "  -h, --help         display help\n"
            "      --level int    how loud (default: -2)\n"
            "  -q, --quiet        say less\n"
            "\n");
}

TEST(HelpTest, GeneralHelpWithoutDescription) {
  // With help_option off, the command has no options, so its usage line has no "[flags]" and its
  // help has no Flags section.
  Command bare{"bare", "does nothing", {}, {}, {}, false, nullptr};
  std::ostringstream out;
  // Interactive, so no usage line and no process flags; underline is on, so the headline is
  // underlined.
  PrintGeneralHelp(out, HelpPage{"tool", "", true, true, {bare}, {}});
  EXPECT_EQ(out.str(), "\nCommands:\n=========\n  bare  does nothing\n\n");
  std::ostringstream usage;
  PrintCommandHelp(usage, bare, true);
  EXPECT_EQ(usage.str(), "\ndoes nothing\n\nUsage:\n======\n  bare\n\n");
}

}  // namespace
}  // namespace shell
