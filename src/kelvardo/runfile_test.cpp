// Headless runs from a file of command lines, as a service manager or a
// container starts them: no terminal, standard input closed, output to files.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/testing/http_collector.h"

namespace {

namespace fs = std::filesystem;
using framework::testhttp::HttpCollector;

/// A fresh working directory, removed afterwards.
struct WorkDir {
  WorkDir() {
    std::string pattern = (fs::temp_directory_path() / "kelvardo-run-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~WorkDir() { fs::remove_all(path); }
  std::string Read(const char* name) const {
    std::ifstream in(path / name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path path;
};

/// `kelvardo --run FILE` in `dir` with standard input closed and the other
/// two streams in out.txt and err.txt; killed if the test leaves it behind.
class Headless {
 public:
  Headless(const WorkDir& dir, const std::string& run_file) {
    std::string out = (dir.path / "out.txt").string(), err = (dir.path / "err.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path.c_str());
    std::vector<std::string> args{KELVARDO_BINARY, "--run", run_file};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    char no_proxy[] = "NO_PROXY=*";
    char* envp[] = {no_proxy, nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Headless() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  void Signal(int number) { ::kill(pid_, number); }

  /// The exit status once the program has ended by itself (-1 when it was
  /// killed by a signal or still ran after a minute).
  int Wait() {
    for (int waited_ms = 0; waited_ms < 60000; waited_ms += 20) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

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
  WorkDir dir;
  std::ofstream(dir.path / "fleet.run") << "# two simulators against the test's collector\n"
                                        << "set-ip smartcity " << collector.address() << "\n"
                                        << "set-ip solarfarm " << collector.address() << "\n"
                                        << "start -i 1 smartcity\n"
                                        << "start --interval=1 solarfarm\n";
  Headless program(dir, "fleet.run");
  ASSERT_TRUE(program.started());
  EXPECT_TRUE(DeliveredFromEach(collector, {"SmartCity", "SolarFarm"}));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  std::string out = dir.Read("out.txt");
  for (const char* line : {"smartcity generator started with interval 1 seconds\n",
                           "solarfarm generator started with interval 1 seconds\n", "smartcity generator stopped\n",
                           "solarfarm generator stopped\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
  }
  // The summary on standard error: a header and a row for each simulator that ran.
  const std::string summary = dir.Read("err.txt");
  EXPECT_EQ(summary.rfind("  simulator  ", 0), 0u) << summary;
  EXPECT_NE(summary.find("\n  smartcity  stopped  1 "), std::string::npos) << summary;
  EXPECT_NE(summary.find("\n  solarfarm  stopped  1 "), std::string::npos) << summary;
  EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 3) << summary;
  EXPECT_EQ(dir.Read("smartcity.log"), "");
}

TEST(RunFileTest, AFailingLineEndsTheRunAtOnce) {
  WorkDir dir;
  std::ofstream(dir.path / "broken.run") << "start -i 3600 smartcity\nstart -i smartcity\n";
  Headless program(dir, "broken.run");
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.Wait(), 1);  // no signal needed, although a simulator was started
  EXPECT_EQ(dir.Read("out.txt"), "smartcity generator started with interval 3600 seconds\n");
  EXPECT_EQ(dir.Read("err.txt"), "error: broken.run:2: invalid int value for flag: -i\n");
}

}  // namespace
