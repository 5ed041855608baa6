#include "lineedit/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "lineedit/screen_testing.h"

namespace lineedit {
namespace {

/// Reads `fd` until `text` has appeared in `seen` (at `from` or later), the
/// other end is gone or nothing has come for 30 s (so a stuck peer fails the
/// test, not the run).
bool ReadUntil(int fd, std::string& seen, std::string_view text, size_t from = 0) {
  while (seen.find(text, from) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, 30'000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ADD_FAILURE() << "nothing more came; waiting for " << testing::PrintToString(std::string(text))
                    << " after " << testing::PrintToString(seen);
      return false;
    }
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    seen.append(buf, static_cast<size_t>(n));
  }
  return true;
}

/// Reads whatever `fd` holds right now.
void Drain(int fd, std::string& seen) {
  pollfd p{fd, POLLIN, 0};
  char buf[512];
  ssize_t n;
  while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN) && (n = read(fd, buf, sizeof buf)) > 0) {
    seen.append(buf, static_cast<size_t>(n));
  }
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
}

/// A pseudo-terminal whose slave side the editor drives, and whose master
/// side plays the operator.
class PtyTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm", 1);
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(tcgetattr(slave_, &normal_), 0);
    std::string error;
    terminal_ = Terminal::Open(slave_, slave_, &error);
    ASSERT_TRUE(terminal_) << error;
  }

  void TearDown() override {
    terminal_.reset();
    close(master_);
    close(slave_);
  }

  /// One thing the operator does: once `shown` has appeared, type `keys`.
  struct Step {
    std::string shown;
    std::string keys;
  };

  /// Reads one line while the operator types `keys` once the prompt shows;
  /// `shown` gets everything the editor wrote.
  Outcome ReadWithKeys(std::string_view prompt, std::string keys, std::string* shown) {
    return ReadWithSteps(prompt, {{std::string(prompt), std::move(keys)}}, shown);
  }

  Outcome ReadWithSteps(std::string_view prompt, std::vector<Step> steps, std::string* shown) {
    std::string seen;
    std::thread op([&] {
      for (const Step& step : steps) {
        if (!ReadUntil(master_, seen, step.shown)) return;
        (void)!write(master_, step.keys.data(), step.keys.size());
      }
    });
    Outcome out = terminal_->ReadLine(prompt);
    op.join();
    Drain(master_, seen);
    *shown = seen;
    return out;
  }

  int master_ = -1;
  int slave_ = -1;
  termios normal_{};
  std::unique_ptr<Terminal> terminal_;
};

TEST_F(PtyTest, ReadsLinesAndHandsTheTerminalBack) {
  struct Case {
    std::string keys;
    Event event;
    std::string line;
    std::string shown_end;
  } cases[] = {
      {"ab\x02X\r", Event::kLine, "aXb", "\r\n"},
      {"abc\x03", Event::kInterrupt, "", "abc^C\r\n"},
      {"\x04", Event::kEnd, "", "p> ^D\r\n"},
      {"\x1b[3~", Event::kEnd, "", "p> ^D\r\n"},
      {"sta\t\r", Event::kLine, "start ", "start \r\n"},
  };
  terminal_->SetCompleter([](std::string_view before) {
    return before == "sta" ? std::vector<std::string>{"start "} : std::vector<std::string>{};
  });
  for (const auto& c : cases) {
    std::string shown;
    Outcome out = ReadWithKeys("p> ", c.keys, &shown);
    EXPECT_EQ(out.event, c.event) << testing::PrintToString(c.keys);
    EXPECT_EQ(out.line, c.line);
    EXPECT_TRUE(shown.starts_with("\x1b[Jp> ")) << testing::PrintToString(shown);
    EXPECT_TRUE(shown.ends_with(c.shown_end)) << testing::PrintToString(shown);
    termios now{};
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_TRUE(SameMode(now, normal_));
  }
}

TEST_F(PtyTest, KeysTypedAheadWaitForTheNextLine) {
  std::string shown;
  EXPECT_EQ(ReadWithKeys("p> ", "one\rtwo\r", &shown).line, "one");
  Outcome second = terminal_->ReadLine("p> ");
  EXPECT_EQ(second.event, Event::kLine);
  EXPECT_EQ(second.line, "two");
}

TEST_F(PtyTest, HistorySearchThroughTheTerminal) {
  terminal_->AddHistory("list-simulators");
  terminal_->AddHistory("stop smartcity");
  std::string shown;
  Outcome out = ReadWithSteps("p> ", {{"p> ", "\x12LIST"}, {"bck-i-search: LIST", "\r"}}, &shown);
  EXPECT_EQ(out.line, "list-simulators");
  EXPECT_NE(shown.find("bck-i-search: LIST"), std::string::npos);
  EXPECT_NE(shown.find("\x1b[4mlist\x1b[0m"), std::string::npos);
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer holds a signal back until the thread's next intercepted
// call; one that lands just as the editor enters poll waits there for good.
// Under it the signal is sent again every second until it takes.
constexpr bool kSignalMayBeHeldBack = true;
#else
constexpr bool kSignalMayBeHeldBack = false;
#endif

/// Waits up to `seconds` for `child` to end, sending it `resend` again every
/// second when the build may hold a signal back; says where it is stuck and
/// kills it when it has not ended.
bool WaitBounded(pid_t child, int* status, int seconds, int resend = 0) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (waitpid(child, status, WNOHANG) == child) return true;
    if (kSignalMayBeHeldBack && resend != 0 && i % 100 == 99) kill(child, resend);
    usleep(10'000);
  }
  std::string where;
  for (const char* file : {"stat", "wchan"}) {
    std::ifstream in("/proc/" + std::to_string(child) + "/" + file);
    std::string text;
    std::getline(in, text);
    where += std::string(file) + ": " + text + "\n";
  }
  ADD_FAILURE() << "child still running:\n" << where;
  kill(child, SIGKILL);
  waitpid(child, status, 0);
  return false;
}

TEST_F(PtyTest, TerminationSignalsRestoreTheTerminal) {
  for (int sig : {SIGTERM, SIGHUP}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Whoever started the tests may have blocked these signals (a job
      // runner, nohup); the case under test is a process that receives them.
      sigset_t deliver;
      sigemptyset(&deliver);
      sigaddset(&deliver, SIGTERM);
      sigaddset(&deliver, SIGHUP);
      sigprocmask(SIG_UNBLOCK, &deliver, nullptr);
      terminal_->ReadLine("wait> ");
      _exit(0);
    }
    std::string seen;
    ASSERT_TRUE(ReadUntil(master_, seen, "wait> "));
    kill(child, sig);
    int status = 0;
    ASSERT_TRUE(WaitBounded(child, &status, 20, sig)) << "the editor outlived signal " << sig;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    termios now{};
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_TRUE(SameMode(now, normal_)) << sig;
  }
}

TEST(PlainInputTest, ReadsLinesWithoutDrawing) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  std::string text = "first\n\nlast without feed";
  ASSERT_EQ(write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(in[1]);
  std::string error;
  auto terminal = Terminal::Open(in[0], out[1], &error);
  ASSERT_TRUE(terminal) << error;
  std::vector<std::string> lines;
  Outcome o;
  while ((o = terminal->ReadLine("p> ")).event == Event::kLine) lines.push_back(o.line);
  EXPECT_EQ(o.event, Event::kEnd);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "", "last without feed"}));
  close(out[1]);
  std::string written;
  Drain(out[0], written);
  EXPECT_EQ(written, "");
  close(in[0]);
  close(out[0]);
}

#ifdef KELVARDO_BINARY
/// The real program on a pseudo-terminal, in a directory of its own.
class ProgramTest : public testing::Test {
 protected:
  explicit ProgramTest(const char* term = "xterm", unsigned short columns = 80) : term_(term), columns_(columns) {}

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("lineedit-e2e-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = columns_;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      setenv("TERM", term_, 1);
      execl(KELVARDO_BINARY, KELVARDO_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  void TearDown() override {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    std::filesystem::remove_all(dir_);
  }

  bool Expect(std::string_view text) { return ReadUntil(master_, seen_, text); }
  /// Waits for `text` after what the last ExpectNext found.
  bool ExpectNext(std::string_view text) {
    if (!ReadUntil(master_, seen_, text, mark_)) return false;
    mark_ = seen_.find(text, mark_) + text.size();
    return true;
  }
  void Send(std::string_view keys) { (void)!write(master_, keys.data(), keys.size()); }

  int ExitStatus() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static constexpr std::string_view kPrompt = "\x1b[33;1mkelvardo> \x1b[0m";
  const char* term_;
  unsigned short columns_;
  size_t mark_ = 0;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  std::string seen_;
};

TEST_F(ProgramTest, ShowsTheColouredPromptAndRunsACommand) {
  ASSERT_TRUE(Expect(kPrompt));
  EXPECT_EQ(seen_, "\x1b[J" + std::string(kPrompt));
  Send("help start\r");
  ASSERT_TRUE(Expect("Starts a data generator"));
  ASSERT_TRUE(Expect("-i, --interval        int"));
  Send("exit\r");
  EXPECT_EQ(ExitStatus(), 0);
}

TEST_F(ProgramTest, TwoInterruptsEndWithStatusOne) {
  ASSERT_TRUE(Expect(kPrompt));
  Send("abc\x03");
  ASSERT_TRUE(Expect("abc^C"));
  ASSERT_TRUE(Expect("input Ctrl-c once more to exit"));
  // Wait for the prompt after the message, not the first one: a Ctrl-C sent
  // before the editor is back in raw mode is the terminal's own interrupt.
  seen_.erase(0, seen_.find("input Ctrl-c once more to exit"));
  ASSERT_TRUE(Expect(kPrompt));
  Send("\x03");
  ASSERT_TRUE(Expect("interrupted"));
  EXPECT_EQ(ExitStatus(), 1);
}

TEST_F(ProgramTest, EndOfInputEndsWithStatusZeroAndTheTerminalRestored) {
  termios before{};
  ASSERT_TRUE(Expect(kPrompt));
  Send("\x04");
  ASSERT_TRUE(Expect("^D"));
  EXPECT_EQ(ExitStatus(), 0);
  ASSERT_EQ(tcgetattr(master_, &before), 0);
  EXPECT_TRUE((before.c_lflag & ICANON) && (before.c_lflag & ECHO) && (before.c_oflag & OPOST));
}

TEST_F(ProgramTest, ContinuationLineAndCompletion) {
  ASSERT_TRUE(Expect(kPrompt));
  Send("help \\\r");
  ASSERT_TRUE(Expect("\x1b[33;1m... \x1b[0m"));
  Send("star\t");
  ASSERT_TRUE(Expect("start "));
  Send("\r");
  ASSERT_TRUE(Expect("Starts a data generator"));
  Send("exit\r");
  EXPECT_EQ(ExitStatus(), 0);
}

TEST_F(ProgramTest, ClearThenPromptShowsNothingOld) {
  ASSERT_TRUE(ExpectNext(kPrompt));
  Send("help\r");
  ASSERT_TRUE(ExpectNext("Commands:"));
  ASSERT_TRUE(ExpectNext(kPrompt));
  Send("clear\r");
  ASSERT_TRUE(ExpectNext("\x1b[H"));
  ASSERT_TRUE(ExpectNext(kPrompt));
  Send("x");
  ASSERT_TRUE(ExpectNext("x"));
  TestScreen screen(80, 24);
  screen.Feed(seen_);
  EXPECT_EQ(screen.Text(), "kelvardo> x\n");
  Send("\x15" "exit\r");
  EXPECT_EQ(ExitStatus(), 0);
}

class WideProgramTest : public ProgramTest {
 protected:
  WideProgramTest() : ProgramTest("xterm", 100) {}
};

TEST_F(WideProgramTest, ResizeRedrawsAWrappedLineOnce) {
  // 185 columns with the prompt: two rows at 100, four at 60 once the terminal re-wraps them.
  const std::string line = std::string(171, 'x') + "#end";
  ASSERT_TRUE(ExpectNext(kPrompt));
  Send(line);
  ASSERT_TRUE(ExpectNext("#end"));
  TestScreen screen(100, 24);
  screen.Feed(seen_);
  screen.Resize(60, 24, true);
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 60;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);  // the program gets SIGWINCH
  ASSERT_TRUE(ExpectNext("#end"));
  screen.Feed(std::string_view(seen_).substr(seen_.find("#end") + 4));
  EXPECT_EQ(screen.Text(), "kelvardo> " + line.substr(0, 50) + "\n" + line.substr(50, 60) + "\n" +
                               line.substr(110, 60) + "\n" + line.substr(170) + "\n");
  Send("\x15" "exit\r");
  EXPECT_EQ(ExitStatus(), 0);
}

class DumbProgramTest : public ProgramTest {
 protected:
  DumbProgramTest() : ProgramTest("dumb") {}
};

TEST_F(DumbProgramTest, InterruptsAreCountedWithoutTheEditor) {
  ASSERT_TRUE(ExpectNext("kelvardo> "));
  Send("abc");  // the terminal's own line input echoes, and sends SIGINT on Ctrl-C
  ASSERT_TRUE(ExpectNext("abc"));
  Send("\x03");
  ASSERT_TRUE(ExpectNext("^C\r\ninput Ctrl-c once more to exit\r\n"));
  ASSERT_TRUE(ExpectNext("kelvardo> "));
  Send("\x03");
  ASSERT_TRUE(ExpectNext("interrupted"));
  EXPECT_EQ(ExitStatus(), 1) << "the process must end by itself, not die of the signal";
}
#endif

}  // namespace
}  // namespace lineedit
