#include "kelvardo/commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "shell/split.h"

namespace kelvardo {
namespace {

constexpr const char* kDescription =
    "\n"
    "Corvessa IoT Simulator - (c) 2026 Corvessa Labs\n"
    "https://corvessa.example\n"
    "\n"
    "Type 'help' to list available commands.\n";

/// The help output of one typed line, in the interactive shell or in one-shot mode.
std::string HelpOf(const std::string& line, bool interactive = true) {
  std::ostringstream out;
  Registry registry;
  Handlers handlers(registry, out);
  shell::Shell shell(ShellConfig(), out, out);
  for (shell::Command& command : Commands(handlers)) shell.AddCommand(std::move(command));
  shell.Prepare(interactive);
  shell::Failure failure = shell.RunLine(shell::Split(line).words);
  EXPECT_FALSE(failure) << line << ": " << *failure;
  return out.str();
}

TEST(CommandsTest, GeneralHelp) {
  EXPECT_EQ(HelpOf("help"), std::string(kDescription) +
                                "\n"
                                "Commands:\n"
                                "=========\n"
                                "  clear            clear the screen\n"
                                "  exit             exit the shell\n"
                                "  help             use 'help [command]' for command help\n"
                                "  list-simulators  lists all simulators and their status\n"
                                "  replay           Sends a recorded run again with its original spacing\n"
                                "  set-header       Adds a header to a data generator's requests, such as a token\n"
                                "  set-ip           Sets the destination IP address to send data to\n"
                                "  start            Starts a data generator\n"
                                "  status           Shows what the data generators are doing\n"
                                "  stop             Stops a data generator\n"
                                "\n");
  EXPECT_EQ(HelpOf("help", false), std::string(kDescription) +
                                       "\n"
                                       "Usage:\n"
                                       "======\n"
                                       "  kelvardo [command]\n"
                                       "\n"
                                       "Commands:\n"
                                       "=========\n"
                                       "  help             use 'help [command]' for command help\n"
                                       "  list-simulators  lists all simulators and their status\n"
                                       "  replay           Sends a recorded run again with its original spacing\n"
                                       "  set-header       Adds a header to a data generator's requests, such as a token\n"
                                       "  set-ip           Sets the destination IP address to send data to\n"
                                       "  start            Starts a data generator\n"
                                       "  status           Shows what the data generators are doing\n"
                                       "  stop             Stops a data generator\n"
                                       "\n"
                                       "Flags:\n"
                                       "======\n"
                                       "  -h, --help        display help\n"
                                       "      --nocolor     disable color output\n"
                                       "\n");
}

TEST(CommandsTest, CommandHelp) {
  const std::string start =
      "\n"
      "Starts a data generator\n"
      "\n"
      "Usage:\n"
      "======\n"
      "  start [flags] generator\n"
      "\n"
      "Args:\n"
      "=====\n"
      "  generator  string    Name of the generator to start\n"
      "\n"
      "Flags:\n"
      "======\n"
      "  -n, --devices         int    number of devices, each with its own identity and schedule (default: 1)\n"
      "  -h, --help                   display help\n"
      "  -i, --interval        int    set data send interval in seconds (default: 10)\n"
      "      --own-connections        give every device a connection of its own\n"
      "      --stamp                  add a sequence number and the send time to every document's context\n"
      "\n";
  EXPECT_EQ(HelpOf("help start"), start);
  EXPECT_EQ(HelpOf("start --help"), start);
  EXPECT_EQ(HelpOf("start -h smartcity"), start);

  const std::string only_help_flag = "Flags:\n======\n  -h, --help     display help\n\n";
  EXPECT_EQ(HelpOf("help stop"),
            "\nStops a data generator\n\nUsage:\n======\n  stop [flags] generator\n\n"
            "Args:\n=====\n  generator  string    Name of the generator to stop\n\n" +
                only_help_flag);
  EXPECT_EQ(HelpOf("help set-ip"),
            "\nSets the destination IP address to send data to\n\nUsage:\n======\n"
            "  set-ip [flags] generator ip\n\n"
            "Args:\n=====\n"
            "  generator  string    Name of the generator\n"
            "  ip         string    IP address to send data to\n\n" +
                only_help_flag);
  EXPECT_EQ(HelpOf("help list-simulators"),
            "\nlists all simulators and their status\n\nUsage:\n======\n  list-simulators [flags]\n\n" +
                only_help_flag);
  EXPECT_EQ(HelpOf("help help"),
            "\nuse 'help [command]' for command help\n\nUsage:\n======\n  help [command...]\n\n"
            "Args:\n=====\n  command  string list    the name of the command\n\n");
  EXPECT_EQ(HelpOf("exit -h"), "\nexit the shell\n\nUsage:\n======\n  exit [flags]\n\n" + only_help_flag);
  EXPECT_EQ(HelpOf("help clear"), "\nclear the screen\n\nUsage:\n======\n  clear [flags]\n\n" + only_help_flag);
}

}  // namespace
}  // namespace kelvardo
