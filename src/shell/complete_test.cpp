/*
 * Tests Tab completion through a Shell's Candidates, built from the sample commands, and through
 * CompleteProcessLine with a process option list made of the help switch and a string option
 * "run". Each case pairs the typed text with the exact list of candidates, so their order is
 * checked too.
 */
#include "shell/complete.h"

#include <gtest/gtest.h>

#include <sstream>

#include "shell/shell.h"
#include "shell/shell_testing.h"

namespace shell {
namespace {

using Candidates = std::vector<std::string>;

TEST(CompleteTest, Candidates) {
  std::ostringstream out;
  Shell shell(Config{"sim", "", "sim> ", true, false, nullptr, {}, nullptr}, out, out);
  for (Command& command : testing::SampleCommands(out)) shell.AddCommand(std::move(command));
  shell.Prepare(true);
  // Before the first command line the built-ins follow the sorted commands.
  EXPECT_EQ(shell.Candidates(""), (Candidates{"list-simulators ", "set-ip ", "start ", "stop ", "help ",
                                              "exit ", "clear "}));
  // After a command line has run, the candidates come in fully sorted order, as the first case
  // below shows.
  shell.RunLine({"help", "nosuch"});

  struct Case {
    std::string before;
    Candidates candidates;
  };
  // "start -x " has an unknown flag, "start -- " ends the options, and "start -i " lacks the int
  // value; all three offer nothing.
  const Case cases[] = {
      {"", {"clear ", "exit ", "help ", "list-simulators ", "set-ip ", "start ", "stop "}},
      {"sta", {"start "}},
      {"st", {"start ", "stop "}},
      {"start", {"start "}},
      {"x", {}},
      {"start ", {"--help ", "-h ", "--interval ", "-i "}},
      {"start\xC2\xA0", {"--help ", "-h ", "--interval ", "-i "}},
      {"start -", {"-h ", "--help ", "-i ", "--interval "}},
      {"start --", {"--help ", "--interval "}},
      {"start --i", {"--interval "}},
      {"start --interval", {}},
      {"start -i", {}},
      {"start -h ", {"--help ", "-h ", "--interval ", "-i "}},
      {"start -i 5 -", {"-h ", "--help ", "-i ", "--interval "}},
      {"start -i ", {}},
      {"start -x ", {}},
      {"start -- ", {}},
      {"start smartcity ", {}},
      {"start smartcity -", {}},
      {"stop ", {"--help ", "-h "}},
      {"help ", {"clear ", "exit ", "help ", "list-simulators ", "set-ip ", "start ", "stop "}},
      {"help st", {"start ", "stop "}},
      {"help start -", {"-h ", "--help ", "-i ", "--interval "}},
      {"nosuch ", {}},
      {"start \"sm", {}},
      {"\"st", {}},
      {"'st", {}},
  };
  // The typed text is printed with any failing case.
  for (const Case& c : cases) EXPECT_EQ(shell.Candidates(c.before), c.candidates) << c.before;
}

TEST(CompleteTest, ProcessCommandLines) {
  std::ostringstream out;
  std::vector<Command> commands = testing::SampleCommands(out);
  // A string option takes the next word, so after "--run" the word that follows is its value.
  Option run;
  run.long_name = "run";
  run.kind = Option::Kind::kString;
  std::vector<Option> process{HelpOption(), run};
  struct Case {
    std::string line;
    Candidates candidates;
  };
  // Here the commands keep the order of the sample list rather than a sorted order.
  const Case cases[] = {
      {"", {}},
      {"sim", {}},
      {"sim ", {"start ", "stop ", "set-ip ", "list-simulators ", "--help ", "-h ", "--run "}},
      {"sim -", {"-h ", "--help ", "--run "}},
      {"sim st", {"start ", "stop "}},
      {"sim --run ", {}},  // the file name is not ours to complete
      {"sim --run x.run st", {"start ", "stop "}},
      {"sim -- st", {"start ", "stop "}},
      {"sim -- -", {}},
      {"sim --bogus ", {}},
      {"sim start -", {"-h ", "--help ", "-i ", "--interval "}},
      {"sim -h start --i", {"--interval "}},
      {"sim start smartcity ", {}},
  };
  // The typed line is printed with any failing case.
  for (const Case& c : cases) EXPECT_EQ(CompleteProcessLine(process, commands, c.line), c.candidates) << c.line;
}

}  // namespace
}  // namespace shell
