#include "kelvardo/watch.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

namespace kelvardo {
namespace {

using namespace std::chrono_literals;

/// A pseudo-terminal: the view reads keys from the slave side, the test
/// types on the master side.
struct Pty {
  Pty() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  int master = -1;
  int slave = -1;
};

TEST(WatchTest, RedrawsInPlaceUntilAKeyAndGivesTheTerminalBack) {
  Pty pty;
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  std::atomic<int> draws{0};
  std::atomic<bool> done{false};
  std::ostringstream out;
  std::thread view([&] {
    WatchUntilKey(pty.slave, out, [&] { return "figures " + std::to_string(++draws) + "\nline\n"; }, 20ms);
    done = true;
  });
  for (int waited = 0; draws < 3 && waited < 30000; waited += 5) std::this_thread::sleep_for(5ms);
  ASSERT_GE(draws.load(), 3);
  termios during{};
  ASSERT_EQ(::tcgetattr(pty.slave, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_FALSE(done);
  ASSERT_EQ(::write(pty.master, "\x03", 1), 1);  // Ctrl-C is a key here, not a signal
  view.join();

  const int seen = draws;
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("figures 1\nline\n", 0), 0u) << text;
  EXPECT_NE(text.find(std::string(kWatchFooter) + "\x1b[3F\x1b[Jfigures 2\nline\n"), std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("figures " + std::to_string(seen) + "\nline\n" + kWatchFooter)) << text;
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // The key was taken: nothing is left for the line editor.
  pollfd p{pty.slave, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
}

TEST(WatchTest, RowsCountWrappedLinesAndSkipColour) {
  struct Case {
    const char* text;
    int columns;
    long rows;
  } cases[] = {
      {"", 80, 0},
      {"a\n\nb\n", 80, 3},
      {"0123456789\n", 10, 1},   // exactly as wide as the terminal: no extra row
      {"0123456789a\n", 10, 2},
      {"0123456789a\n", 0, 1},   // width unknown: no wrapping
      {"\x1b[1m0123456789\x1b[0m\n", 10, 1},
      {"\xc2\xb5s 1234567\n", 10, 1},  // a two-byte character takes one column
  };
  for (const Case& c : cases) EXPECT_EQ(ScreenRows(c.text, c.columns), c.rows) << c.text;
}

}  // namespace
}  // namespace kelvardo
