// Headless runs from a file of command lines, as a service manager or a
// container starts them: no terminal, standard input closed, output to files.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/testing/http_collector.h"
#include "kelvardo/child_process.h"

namespace {

namespace fs = std::filesystem;
using framework::testhttp::HttpCollector;
using kelvardo::testchild::Child;
using kelvardo::testchild::ReadFile;
using kelvardo::testchild::TempDir;

/// `kelvardo --run FILE` in `dir` with standard input closed and the other
/// two streams in out.txt and err.txt.
kelvardo::testchild::ChildOptions Headless(const TempDir& dir, const std::string& run_file) {
  return {.program = KELVARDO_BINARY,
          .args = {"--run", run_file},
          .cwd = dir.path,
          .input = kelvardo::testchild::Input::kClosed,
          .out_file = dir.path / "out.txt",
          .err_file = dir.path / "err.txt"};
}

/// Waits (up to a minute) until the collector has a document from each of `ids`.
bool DeliveredFromEach(const HttpCollector& collector, const std::vector<std::string>& ids) {
  for (int waited_ms = 0; waited_ms < 60000; waited_ms += 50) {
    std::vector<framework::testhttp::ReceivedRequest> requests = collector.Requests();
    bool all = true;
    for (const std::string& id : ids) {
      bool seen = false;
      for (const auto& request : requests) seen = seen || request.body.find("\"" + id + "\"") != std::string::npos;
      all = all && seen;
    }
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(RunFileTest, SeveralSimulatorsSendUntilTerminated) {
  HttpCollector collector;
  TempDir dir("kelvardo-run");
  std::ofstream(dir.path / "fleet.run") << "# two simulators against the test's collector\n"
                                        << "set-ip smartcity " << collector.address() << "\n"
                                        << "set-ip solarfarm " << collector.address() << "\n"
                                        << "start -i 1 smartcity\n"
                                        << "start --interval=1 solarfarm\n";
  Child program(Headless(dir, "fleet.run"));
  ASSERT_TRUE(program.started());
  EXPECT_TRUE(DeliveredFromEach(collector, {"SmartCity", "SolarFarm"}));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Finish(), 0);
  std::string out = ReadFile(dir.path / "out.txt");
  for (const char* line : {"smartcity generator started with interval 1 seconds\n",
                           "solarfarm generator started with interval 1 seconds\n", "smartcity generator stopped\n",
                           "solarfarm generator stopped\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
  }
  // The summary on standard error: a header and a row for each simulator that ran.
  const std::string summary = ReadFile(dir.path / "err.txt");
  EXPECT_EQ(summary.rfind("  simulator  ", 0), 0u) << summary;
  EXPECT_NE(summary.find("\n  smartcity  stopped  1 "), std::string::npos) << summary;
  EXPECT_NE(summary.find("\n  solarfarm  stopped  1 "), std::string::npos) << summary;
  EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 3) << summary;
  EXPECT_EQ(ReadFile(dir.path / "smartcity.log"), "");
}

TEST(RunFileTest, AFailingLineEndsTheRunAtOnce) {
  // A refusal that the shell prints as an ordinary result (a misspelt
  // simulator) ends an unattended run as an error does.
  struct Case {
    const char* second_line;
    const char* out;
    const char* err;
  } cases[] = {
      {"start -i smartcity\n", "", "error: broken.run:2: invalid int value for flag: -i\n"},
      {"start -i 1 smartctiy\n", "Generator not found.\n", "error: broken.run:2: Generator not found.\n"},
      {"start -i 1 smartcity\n", "Generator is already running.\n",
       "error: broken.run:2: Generator is already running.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second_line);
    TempDir dir("kelvardo-run");
    std::ofstream(dir.path / "broken.run") << "start -i 3600 smartcity\n" << c.second_line << "start -i 1 solarfarm\n";
    Child program(Headless(dir, "broken.run"));
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.Finish(), 1);  // no signal needed, although a simulator was started
    EXPECT_EQ(ReadFile(dir.path / "out.txt"),
              std::string("smartcity generator started with interval 3600 seconds\n") + c.out);
    EXPECT_EQ(ReadFile(dir.path / "err.txt"), c.err);
  }
}

}  // namespace
