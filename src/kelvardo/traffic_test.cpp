/*
 * Checks ParseSeed at and past its bounds, and drives the replay command end to end through a
 * shell whose hooks note each document and destination instead of sending.
 */
#include "kelvardo/traffic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "kelvardo/commands.h"
#include "shell/shell.h"
#include "shell/split.h"

namespace kelvardo {
namespace {

TEST(TrafficTest, ParseSeed) {
  EXPECT_EQ(ParseSeed("0"), 0u);
  // 2^64 - 1 is accepted and 2^64 is not; "0x10" fails because parsing stops at 'x'.
  EXPECT_EQ(ParseSeed("18446744073709551615"), 18446744073709551615u);
  for (const char* bad : {"", "-1", "18446744073709551616", "12x", " 1", "0x10"}) {
    EXPECT_FALSE(ParseSeed(bad).has_value()) << bad;
  }
}

framework::Attempt Recorded(int n, const std::string& simulator) {
  framework::Attempt a;
  // Attempts are 10 ms apart by n, so attempt 1 is earlier than attempt 2 whatever order the file
  // lists them in.
  a.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797411600000 + 10 * n));
  a.simulator = simulator;
  a.device = "SmartCity";
  a.destination = "user:***@collector:8100";
  a.document = "{\"n\":" + std::to_string(n) + "}";
  a.status = 204;
  return a;
}

/// Runs one replay command line with hooks that note what they were given.
struct ReplayRun {
  explicit ReplayRun(const std::string& line) {
    ReplayHooks hooks{[this](const framework::Attempt& a, const std::string& to) {
                        // Returning false for any other simulator is what the command counts as an
                        // attempt of a simulator the program does not have.
                        if (a.simulator != "smartcity") return false;
                        sent.push_back(a.document + " to " + to);
                        return true;
                      },
                      [](std::ostream& o) { o << "(summary)\n"; }};
    shell::Shell shell(ShellConfig(), out, out);
    shell.AddCommand(ReplayCommand(std::move(hooks), out));
    shell.Prepare(false);
    failure = shell.RunLine(shell::Split(line).words);
  }
  std::ostringstream out;
  std::vector<std::string> sent;
  shell::Failure failure;
};

TEST(TrafficTest, ReplayCommand) {
  const std::string path = ::testing::TempDir() + "traffic_test_record.jsonl";
  {
    std::ofstream file(path);
    // Attempt 2 is written before attempt 1. Then comes one attempt of an unknown simulator and a
    // cut-off line, so 3 attempts are read and 1 line is skipped.
    file << framework::RecordLine(Recorded(2, "smartcity")) << framework::RecordLine(Recorded(1, "smartcity"))
         << framework::RecordLine(Recorded(3, "oldsimulator")) << "{\"cut\":";
  }
  // At speed 50 the 10 ms gap shrinks to 0.2 ms, which keeps the test fast.
  ReplayRun redirected("replay --speed 50 --to 127.0.0.1:9 " + path);
  EXPECT_FALSE(redirected.failure) << *redirected.failure;
  // Attempt 1 comes first, so sending follows recorded time rather than file order.
  EXPECT_EQ(redirected.sent, (std::vector<std::string>{"{\"n\":1} to 127.0.0.1:9", "{\"n\":2} to 127.0.0.1:9"}));
  EXPECT_EQ(redirected.out.str(), "Skipped 1 lines that are not whole delivery attempts.\n"
                                  "Replaying 3 delivery attempts from " + path + "\n"
                                  "Skipped 1 attempts of simulators this program does not have.\n"
                                  "(summary)\n");

  ReplayRun as_recorded("replay " + path);
  // Without --to, each document goes to the destination recorded with it.
  EXPECT_EQ(as_recorded.sent.front(), "{\"n\":1} to user:***@collector:8100");

  for (const char* speed : {"0", "-2", "fast"}) {
    ReplayRun bad("replay --speed " + std::string(speed) + " " + path);
    EXPECT_EQ(bad.failure, "invalid speed value for flag: --speed") << speed;
    EXPECT_TRUE(bad.sent.empty());
  }
  // Once the file is removed, reading it fails; only the message's start is compared because
  // strerror's text depends on the platform.
  std::remove(path.c_str());
  ReplayRun missing("replay " + path);
  ASSERT_TRUE(missing.failure.has_value());
  EXPECT_EQ(missing.failure->rfind("cannot read the record file " + path + ": ", 0), 0u) << *missing.failure;
}

}  // namespace
}  // namespace kelvardo
