/*
 * Tests Shell against the sample commands from shell_testing.h. Fixture prepares a shell without
 * calling Run and plays scripted reads through Loop, so tests can compare printed output, prompts
 * and history. The Run tests build a fresh Shell per case to check exit status, standard output
 * and standard error for one-shot lines, help, program options, --complete and --run files. Each
 * case gets its own shell, so sorting, built-ins and colour never carry over between cases.
 */
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "shell/shell_testing.h"

namespace shell {
namespace {

using testing::SampleCommands;
using testing::ScriptReader;

/// A shell with the sample commands whose output is kept for comparison.
struct Fixture {
  // Config fields go by position: name, description, prompt, underlined headlines and colour, then
  // no interactive callback, no program options and no option callback. Run is never called, so
  // Prepare and SetColour do its part by hand.
  explicit Fixture(bool interactive = true, bool colour = false)
      : shell(Config{"sim", "A simulator", "sim> ", true, colour, nullptr, {}, nullptr}, out, err) {
    for (Command& command : SampleCommands(out)) shell.AddCommand(std::move(command));
    shell.Prepare(interactive);
    shell.SetColour(colour);
  }

  /// Plays the lines through the loop and returns what was printed.
  std::string Play(std::deque<ReadResult> script, Shell::LoopEnd* end = nullptr) {
    // The reader is kept in the fixture so a test can inspect its prompts and history after the
    // loop.
    reader = std::make_unique<ScriptReader>(std::move(script));
    Shell::LoopEnd how = shell.Loop(*reader, nullptr);
    if (end) *end = how;
    // out is never cleared, so a second Play would return everything printed so far.
    return out.str();
  }
  std::string Play(const std::string& line) { return Play({ScriptReader::Line(line)}); }

  std::ostringstream out;
  std::ostringstream err;
  Shell shell;
  std::unique_ptr<ScriptReader> reader;
};

TEST(ShellTest, CommandLines) {
  struct Case {
    std::string line;
    std::string output;
  };
  // Each line runs in a fresh interactive fixture, and the expected text is the whole output with
  // errors included, since PrintError writes to out.
  const Case cases[] = {
      // dispatching
      {"start smartcity", "start [smartcity] 10\n"},
      {"frobnicate", "error: unknown command, try 'help'\n"},
      {"Start smartcity", "error: unknown command, try 'help'\n"},
      {"sta smartcity", "error: unknown command, try 'help'\n"},
      {"''", "error: unknown command, try 'help'\n"},
      // integer option values
      {"start -i 5 smartcity", "start [smartcity] 5\n"},
      {"start --interval=5 smartcity", "start [smartcity] 5\n"},
      {"start -i=5 smartcity", "start [smartcity] 5\n"},
      {"start --interval= 5 smartcity", "start [smartcity] 5\n"},
      {"start -i 007 smartcity", "start [smartcity] 7\n"},
      {"start -i +3 smartcity", "start [smartcity] 3\n"},
      {"start -i -3 smartcity", "start [smartcity] -3\n"},
      {"start -i 2147483647 smartcity", "start [smartcity] 2147483647\n"},
      {"start -i -2147483648 smartcity", "start [smartcity] -2147483648\n"},
      {"start -i 5 --interval 6 smartcity", "start [smartcity] 6\n"},
      {"start -i", "error: missing int value for flag: -i\n"},
      {"start --interval=", "error: missing int value for flag: --interval\n"},
      {"start --interval five smartcity", "error: invalid int value for flag: --interval\n"},
      {"start -i 2147483648 smartcity", "error: invalid int value for flag: -i\n"},
      {"start -i -2147483649 smartcity", "error: invalid int value for flag: -i\n"},
      {"start -i 99999999999999999999 smartcity", "error: invalid int value for flag: -i\n"},
      {"start -i '' smartcity", "error: invalid int value for flag: -i\n"},
      {"start -i 1e3 smartcity", "error: invalid int value for flag: -i\n"},
      {"start -i=5=6 smartcity", "error: invalid int value for flag: -i\n"},
      {"start -i - smartcity", "error: invalid int value for flag: -i\n"},
      // unknown options
      {"start -x smartcity", "error: invalid flag: -x\n"},
      {"start -x=1 smartcity", "error: invalid flag: -x\n"},
      {"start -ih smartcity", "error: invalid flag: -ih\n"},
      {"start ---interval 5 smartcity", "error: invalid flag: ---interval\n"},
      {"start - smartcity", "error: invalid flag: -\n"},
      {"start --=x smartcity", "error: invalid flag: --\n"},
      {"start -h -x", "error: invalid flag: -x\n"},
      // on/off values
      {"stop --help=false smartcity", "stop [smartcity]\n"},
      {"stop -h=0 smartcity", "stop [smartcity]\n"},
      {"stop --help=maybe smartcity", "error: invalid boolean value for flag: --help\n"},
      {"stop --help= smartcity", "error: invalid boolean value for flag: --help\n"},
      // arguments
      {"start -- -x", "start [-x] 10\n"},
      {"start -i 5 -- --", "start [--] 5\n"},
      {"start", "error: missing argument 'generator'\n"},
      {"start -i 5", "error: missing argument 'generator'\n"},
      {"start --", "error: missing argument 'generator'\n"},
      {"set-ip smartcity", "error: missing argument 'ip'\n"},
      {"set-ip smartcity ''", "set-ip [smartcity] []\n"},
      {"set-ip smartcity \"a b\"", "set-ip [smartcity] [a b]\n"},
      {"start smartcity -i 5",
       "error: invalid usage of command 'start' (unconsumed input '-i 5'), try 'help'\n"},
      {"list-simulators now  or\tlater",
       "error: invalid usage of command 'list-simulators' (unconsumed input 'now or later'), try 'help'\n"},
      // splitting
      {"start \"smartcity", "error: invalid args: no closing quotation\n"},
      {"start \\ ", "error: invalid args: no escaped character\n"},
      // help built-in
      {"help nosuch", "error: command not found\n"},
      {"help -h", "error: invalid flag: -h\n"},
      {"help start -x", "error: invalid flag: -x\n"},
      {"help start -i", "error: missing int value for flag: -i\n"},
      {"help -- -h", "error: command not found\n"},
      {"exit -x", "error: invalid flag: -x\n"},
      // bad bytes are just words
      {"\x01\x7f \xFF\xFE", "error: unknown command, try 'help'\n"},
      {std::string("stop a\0b", 8), std::string("stop [a\0b]\n", 11)},
  };
  // Traced cases: a later option wins (-i 5 then --interval 6 gives 6), -i must fit a 32-bit int,
  // short flags are not bundled (-ih), "--" turns -x into the argument, and the NUL case is given
  // with an explicit length because a literal would stop at the NUL.
  for (const Case& c : cases) {
    Fixture f;
    EXPECT_EQ(f.Play(c.line), c.output) << c.line;
  }
}

TEST(ShellTest, HelpRequestsPrintTheCommandHelp) {
  Fixture reference;
  // The page starts with a newline then the command's description; rfind at position 0 tests for
  // that prefix.
  std::string help = reference.Play("help start");
  ASSERT_EQ(help.rfind("\nStarts a data generator\n", 0), 0u) << help;
  // Each spelling, --help=true and extra words after "help start" included, must print exactly the
  // same page.
  for (const char* line : {"start --help", "start -h smartcity", "help start extra words",
                           "help start -h", "start --help=true"}) {
    Fixture f;
    EXPECT_EQ(f.Play(line), help) << line;
  }
}

TEST(ShellTest, ContinuationLines) {
  Fixture f;
  // "start \\" and "  -i 5\t\\" leave pieces "start" and "-i 5", and "smartcity  " completes the
  // command; a lone "\\" leaves an empty piece and "stop x" ends it. Main prompts show for each
  // new command and the final read, continuation prompts for the rest.
  std::string out = f.Play({ScriptReader::Line("start \\"), ScriptReader::Line("  -i 5\t\\"),
                            ScriptReader::Line("smartcity  "), ScriptReader::Line("\\"),
                            ScriptReader::Line("stop x")});
  EXPECT_EQ(out, "start [smartcity] 5\nstop [x]\n");
  EXPECT_EQ(f.reader->prompts, (std::vector<std::string>{"sim> ", "... ", "... ", "sim> ", "... ", "sim> "}));
  EXPECT_EQ(f.reader->history, (std::vector<std::string>{"start -i 5 smartcity", "stop x"}));
}

TEST(ShellTest, HistoryTakesLinesThatFail) {
  Fixture f;
  // "  " trims to nothing and is not recorded, " nosuch " is trimmed, "start 'x" is recorded
  // though it cannot be split, and the empty line is not recorded.
  f.Play({ScriptReader::Line("  "), ScriptReader::Line(" nosuch "), ScriptReader::Line("start 'x"),
          ScriptReader::Line("")});
  EXPECT_EQ(f.reader->history, (std::vector<std::string>{"nosuch", "start 'x"}));
}

TEST(ShellTest, Interrupts) {
  Fixture once;
  Shell::LoopEnd end;
  // The empty line between the interrupts resets the count, so neither interrupt ends the loop.
  EXPECT_EQ(once.Play({ScriptReader::Interrupt(), ScriptReader::Line(""), ScriptReader::Interrupt(),
                       ScriptReader::Line("stop a")},
                      &end),
            "input Ctrl-c once more to exit\ninput Ctrl-c once more to exit\nstop [a]\n");
  EXPECT_EQ(end, Shell::LoopEnd::kNormal);

  Fixture twice;
  // A pending continuation does not reset the count: two interrupts in a row end the loop and the
  // next line is never run.
  EXPECT_EQ(twice.Play({ScriptReader::Line("start \\"), ScriptReader::Interrupt(), ScriptReader::Interrupt(),
                        ScriptReader::Line("never read")},
                       &end),
            "input Ctrl-c once more to exit\ninterrupted\n");
  EXPECT_EQ(end, Shell::LoopEnd::kInterrupted);

  // Pieces collected before an interrupt are joined to the next line.
  Fixture pieces;
  EXPECT_EQ(pieces.Play({ScriptReader::Line("stop \\"), ScriptReader::Interrupt(), ScriptReader::Line("a")}),
            "input Ctrl-c once more to exit\nstop [a]\n");
}

TEST(ShellTest, ExitClearAndReadFailure) {
  Fixture f;
  Shell::LoopEnd end;
  // clear prints only what the reader's ClearScreen writes, and exit stops the loop before "stop
  // a" runs.
  EXPECT_EQ(f.Play({ScriptReader::Line("clear"), ScriptReader::Line("exit"), ScriptReader::Line("stop a")}, &end),
            "<clear>");
  EXPECT_EQ(end, Shell::LoopEnd::kNormal);

  Fixture failing;
  // A read error ends the loop as kFailed and hands its text back through the error pointer.
  ScriptReader reader({{ReadResult::Kind::kError, "input/output error"}});
  std::string error;
  EXPECT_EQ(failing.shell.Loop(reader, &error), Shell::LoopEnd::kFailed);
  EXPECT_EQ(error, "input/output error");
}

TEST(ShellTest, Colour) {
  Fixture f(true, true);
  // "nosuch \\" followed by an empty line joins to "nosuch"; only the "error: " prefix is painted.
  EXPECT_EQ(f.Play({ScriptReader::Line("nosuch \\"), ScriptReader::Line("")}),
            "\x1b[31;1merror: \x1b[0munknown command, try 'help'\n");
  EXPECT_EQ(f.reader->prompts,
            (std::vector<std::string>{"\x1b[33;1msim> \x1b[0m", "\x1b[33;1m... \x1b[0m", "\x1b[33;1msim> \x1b[0m"}));
}

TEST(ShellTest, CommandOrder) {
  Fixture f;
  auto names = [&] {
    std::vector<std::string> list;
    for (const Command& command : f.shell.commands()) list.push_back(command.name);
    return list;
  };
  // Before any line runs, the built-ins follow the sample commands in the order Prepare appended
  // them; the first line run sorts the whole list by name, even when it fails.
  EXPECT_EQ(names(), (std::vector<std::string>{"list-simulators", "set-ip", "start", "stop", "help", "exit",
                                                "clear"}));
  f.Play("nosuch");
  EXPECT_EQ(names(), (std::vector<std::string>{"clear", "exit", "help", "list-simulators", "set-ip", "start",
                                                "stop"}));

  // Without the interactive mode only help is added: four sample commands plus help.
  Fixture one_shot(false);
  EXPECT_EQ(one_shot.shell.commands().back().name, "help");
  EXPECT_EQ(one_shot.shell.commands().size(), 5u);
}

TEST(ShellTest, ArbitraryBytesNeverStopTheLoop) {
  // Lines built from the characters the rules care about, plus broken UTF-8.
  const std::string alphabet[] = {"'", "\"", "\\", " ", "\t", "-", "--", "=", "h", "i", "5", "start", "stop",
                                  "help", "set-ip", "\xC2", "\xA0", "\xFF", "\xE3\x80\x80", std::string(1, '\0')};
  std::mt19937 random(7);
  std::deque<ReadResult> script;
  for (int i = 0; i < 3000; ++i) {
    std::string line;
    for (int n = static_cast<int>(random() % 8); n > 0; --n) line += alphabet[random() % std::size(alphabet)];
    script.push_back(ScriptReader::Line(line));
  }
  script.push_back(ScriptReader::Line(""));  // ends any continuation
  script.push_back(ScriptReader::Line("stop last"));
  Fixture f;
  // Completion also sees every line, so it too must accept any bytes.
  for (const ReadResult& read : script) f.shell.Candidates(read.text);
  Shell::LoopEnd end;
  std::string out = f.Play(script, &end);
  EXPECT_EQ(end, Shell::LoopEnd::kNormal);
  // "stop [last]\n" is 12 characters and must end the output, proving the loop was still running
  // after all the random lines.
  EXPECT_EQ(out.substr(out.size() - 12), "stop [last]\n");
}

TEST(ShellTest, RunOneShotAndHelpOnly) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // Colour is forced on in the Config, so errors are painted though out is no terminal, until
  // --nocolor turns it off; "--" ends the process options, "clear" is unknown in one-shot mode,
  // and a help request prints the general page with status 0 whatever words follow.
  const Case cases[] = {
      {{"stop", "a"}, 0, "stop [a]\n", ""},
      {{"help", "nosuch"}, 0, "\x1b[31;1merror: \x1b[0mcommand not found\n", ""},
      {{"--nocolor", "help", "nosuch"}, 0, "error: command not found\n", ""},
      {{"--nocolor=false", "--", "help", "nosuch"}, 0, "\x1b[31;1merror: \x1b[0mcommand not found\n", ""},
      {{"nosuch"}, 1, "", "error: unknown command, try 'help'\n"},
      {{"clear"}, 1, "", "error: unknown command, try 'help'\n"},
      {{"-x"}, 1, "", "error: invalid flag: -x\n"},
      {{"--help=maybe"}, 1, "", "error: invalid boolean value for flag: --help\n"},
      {{"-h", "nosuch", "-x"}, 0,
       "\nA simulator\n\nUsage:\n======\n  sim [command]\n\nCommands:\n=========\n"
       "  help             use 'help [command]' for command help\n"
       "  list-simulators  lists all simulators and their status\n"
       "  set-ip           Sets the destination IP address to send data to\n"
       "  start            Starts a data generator\n"
       "  stop             Stops a data generator\n"
       "\nFlags:\n======\n  -h, --help        display help\n      --nocolor     disable color output\n\n",
       ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    Shell shell(Config{"sim", "A simulator", "sim> ", true, true, nullptr, {}, nullptr}, out, err);
    for (Command& command : SampleCommands(out)) shell.AddCommand(std::move(command));
    EXPECT_EQ(shell.Run(c.args), c.status) << c.args.front();
    EXPECT_EQ(out.str(), c.out) << c.args.front();
    EXPECT_EQ(err.str(), c.err) << c.args.front();
  }
}

TEST(ShellTest, ProgramOptionsAreParsedBeforeTheCommandAndShownInHelp) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string seen;  // the value the program's callback saw, "-" when not called
    std::string err;
  };
  // seen stays "-" when parsing fails, since the callback runs only after parsing; "--record="
  // gives an empty value, and a callback Failure becomes status 1 with "error: " and its text on
  // err.
  const Case cases[] = {
      {{"stop", "a"}, 0, "", ""},
      {{"--record", "run.jsonl", "stop", "a"}, 0, "run.jsonl", ""},
      {{"--record=", "stop", "a"}, 0, "", ""},
      {{"--record=x y", "stop", "a"}, 0, "x y", ""},
      {{"--record"}, 1, "-", "error: missing string value for flag: --record\n"},
      {{"--record", "bad", "stop", "a"}, 1, "bad", "error: refused: bad\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    std::string seen = "-";
    Option record;
    record.long_name = "record";
    record.help = "append every delivery to a file";
    record.kind = Option::Kind::kString;
    Config config{"sim", "A simulator", "sim> ", true, false, nullptr, {record}, nullptr};
    config.on_process_options = [&seen](const Values& values) -> Failure {
      seen = values.Text("record");
      if (seen == "bad") return "refused: bad";
      return std::nullopt;
    };
    Shell shell(config, out, err);
    for (Command& command : SampleCommands(out)) shell.AddCommand(std::move(command));
    EXPECT_EQ(shell.Run(c.args), c.status) << c.args.front();
    EXPECT_EQ(seen, c.seen) << c.args.front();
    EXPECT_EQ(err.str(), c.err) << c.args.front();
  }

  std::ostringstream out, err;
  Option record;
  record.long_name = "record";
  record.help = "append every delivery to a file";
  record.kind = Option::Kind::kString;
  // The program's option appears in the general help with its kind and help text.
  Shell shell(Config{"sim", "", "sim> ", true, false, nullptr, {record}, nullptr}, out, err);
  EXPECT_EQ(shell.Run({"--help"}), 0);
  EXPECT_NE(out.str().find("      --record  string    append every delivery to a file\n"), std::string::npos)
      << out.str();
}

TEST(ShellTest, CompleteOptionPrintsTheOneShotCandidates) {
  std::ostringstream out, err;
  Config config{"sim", "", "sim> ", true, false, nullptr, {}, nullptr};
  config.complete_option = true;
  Shell shell(config, out, err);
  for (Command& command : SampleCommands(out)) shell.AddCommand(std::move(command));
  // No exit or clear: those exist only in the interactive shell.
  EXPECT_EQ(shell.Run({"--complete", "sim --nocolor "}), 0);
  // The candidates for "sim --nocolor " are the commands with help last, then the process options
  // in ProcessOptions order; --run is absent because run_option is off.
  EXPECT_EQ(out.str(), "list-simulators\nset-ip\nstart\nstop\nhelp\n--help\n-h\n--nocolor\n--complete\n");
  EXPECT_EQ(err.str(), "");
}

TEST(ShellTest, RunFilesRunTheirLinesThenTheCommandLine) {
  struct Case {
    std::string file;  // written to a file unless it is "-" (no file at all)
    std::vector<std::string> words;
    int status;
    std::string out;
    std::string err;
  };
  // Comments and blank lines are skipped, "help nosuch" prints an error without failing, and a
  // last line without a newline still runs. A failing command stops both the file and the
  // command-line words and is reported at the line where it began. exit is unknown outside the
  // interactive mode, an unfinished continuation at the end is dropped, and a missing file reports
  // the system error text.
  const Case cases[] = {
      {"# a comment\n\n  stop a\nstart -i 5 \\\n  b\nhelp nosuch\nset-ip c ''", {}, 0,
       "stop [a]\nstart [b] 5\nerror: command not found\nset-ip [c] []\n", ""},
      {"stop a\n", {"stop", "b"}, 0, "stop [a]\nstop [b]\n", ""},
      {"stop a\n\n# note\nstart \\\n  -x b\nstop c\n", {"stop", "d"}, 1, "stop [a]\n",
       "error: {file}:4: invalid flag: -x\n"},
      {"start 'b\n", {}, 1, "", "error: {file}:1: invalid args: no closing quotation\n"},
      {"exit\n", {}, 1, "", "error: {file}:1: unknown command, try 'help'\n"},
      {"stop a\nstart \\", {}, 0, "stop [a]\n", ""},  // an unfinished line is dropped
      {"", {}, 0, "", ""},
      {"-", {}, 1, "", "error: {file}: No such file or directory\n"},
  };
  // The process id in the name keeps concurrent test processes from sharing the file.
  std::filesystem::path file = std::filesystem::temp_directory_path() / ("shell-run-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    // Removing first leaves no file at all for the "-" case, which checks the missing-file error.
    std::filesystem::remove(file);
    if (c.file != "-") std::ofstream(file) << c.file;
    std::ostringstream out, err;
    Config config{"sim", "", "sim> ", true, false, nullptr, {}, nullptr};
    config.run_option = true;
    Shell shell(config, out, err);
    for (Command& command : SampleCommands(out)) shell.AddCommand(std::move(command));
    std::vector<std::string> args{"--run", file.string()};
    args.insert(args.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(shell.Run(args), c.status) << c.file;
    EXPECT_EQ(out.str(), c.out) << c.file;
    std::string expected_err = c.err;
    // The path is written into the expected text where "{file}" appears; 6 is the length of
    // "{file}".
    if (std::size_t at = expected_err.find("{file}"); at != std::string::npos) {
      expected_err.replace(at, 6, file.string());
    }
    EXPECT_EQ(err.str(), expected_err) << c.file;
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace shell
