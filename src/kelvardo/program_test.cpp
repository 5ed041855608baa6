// The whole program as an operator meets it: started as a child process in a
// fresh working directory, driven through pipes.

#include <signal.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/list.h"
#include "kelvardo/child_process.h"

namespace {

namespace fs = std::filesystem;
using kelvardo::testchild::Child;
using kelvardo::testchild::TempDir;

/// The program with `args` in `cwd`, its three standard streams on pipes.
kelvardo::testchild::ChildOptions Program(const std::vector<std::string>& args, const fs::path& cwd) {
  return {.program = KELVARDO_BINARY, .args = args, .cwd = cwd};
}

/// The registry names of the catalogue, in registry order.
#define KELVARDO_NAME(name, Class) #name,
const std::vector<std::string> kNames = {KELVARDO_SIMULATORS(KELVARDO_NAME)};
#undef KELVARDO_NAME

std::string Listing(const std::string& running = "") {
  std::string text = "Available Simulators:\n";
  for (const std::string& name : kNames) {
    text += std::string("- ") + name + (name == running ? " (running)\n" : " (stopped)\n");
  }
  return text;
}

TEST(ProgramTest, PipedSession) {
  TempDir dir;
  Child child(Program({}, dir.path));
  child.Write(
      "list-simulators\n"
      "start -i 3600 smartcity\n"
      "start smartcity\n"
      "list-simulators\n"
      "stop smartcity\n"
      "stop smartcity\n"
      "start SmartCity\n"
      "set-ip nosuch 127.0.0.1\n"
      "start -i 0 smartcity\n"
      "frobnicate\n"
      "\n"
      "help nosuch\n"
      "start \\\n"
      "  -i 3600 \\\n"
      "smartcity\n"
      "stop smartcity\n"
      "exit\n"
      "list-simulators\n");
  child.CloseInput();
  EXPECT_EQ(child.Finish(), 0);
  EXPECT_EQ(child.out, Listing() +
                           "smartcity generator started with interval 3600 seconds\n"
                           "Generator is already running.\n" +
                           Listing("smartcity") +
                           "smartcity generator stopped\n"
                           "Generator is not running.\n"
                           "Generator not found.\n"
                           "Generator not found.\n"
                           "Interval must be at least 1 second.\n"
                           "error: unknown command, try 'help'\n"
                           "error: command not found\n"
                           "smartcity generator started with interval 3600 seconds\n"
                           "smartcity generator stopped\n");
  EXPECT_EQ(child.err, "");

  std::vector<std::string> logs;
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    logs.push_back(entry.path().filename().string());
    EXPECT_EQ(fs::file_size(entry.path()), 0u) << entry.path();
  }
  std::vector<std::string> expected;
  for (const std::string& name : kNames) expected.push_back(name + ".log");
  std::sort(logs.begin(), logs.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(logs, expected);
}

TEST(ProgramTest, BadInputIsAnsweredAndTheShellReadsOn) {
  TempDir dir;
  Child child(Program({}, dir.path));
  child.Write("start 'smartcity\n");
  child.Write("start \\ \n");
  child.Write("\x01\x02\x1b[2J\x7f\n");
  child.Write("\xff\xfe start\n");
  child.Write(std::string(1 << 20, 'a') + "\n");
  child.Write("start \"\"\n");
  child.Write("set-ip '' ''\n");
  child.Write("start -i 99999999999 smartcity\n");
  child.Write(std::string("stop\0x", 6) + "\n");
  child.Write("list-simulators extra\n");
  child.Write("stop smartcity");  // the last line has no line feed
  child.CloseInput();
  EXPECT_EQ(child.Finish(), 0);
  EXPECT_EQ(child.out,
            "error: invalid args: no closing quotation\n"
            "error: invalid args: no escaped character\n"
            "error: unknown command, try 'help'\n"
            "error: unknown command, try 'help'\n"
            "error: unknown command, try 'help'\n"
            "Generator not found.\n"
            "Generator not found.\n"
            "error: invalid int value for flag: -i\n"
            "error: unknown command, try 'help'\n"
            "error: invalid usage of command 'list-simulators' (unconsumed input 'extra'), try 'help'\n"
            "Generator is not running.\n");
  EXPECT_EQ(child.err, "");
}

TEST(ProgramTest, EndOfInputDropsAnUnfinishedContinuation) {
  TempDir dir;
  Child child(Program({}, dir.path));
  child.Write("stop smartcity\nstart \\");
  child.CloseInput();
  EXPECT_EQ(child.Finish(), 0);
  EXPECT_EQ(child.out, "Generator is not running.\n");
}

TEST(ProgramTest, OneShot) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"list-simulators"}, 0, Listing(), ""},
      {{"--", "stop", "smartcity"}, 0, "Generator is not running.\n", ""},
      {{"--nocolor", "start", "-i", "0", "smartcity"}, 0, "Interval must be at least 1 second.\n", ""},
      {{"help", "nosuch"}, 0, "error: command not found\n", ""},
      {{"--bogus"}, 1, "", "error: invalid flag: --bogus\n"},
      {{"--nocolor=maybe", "list-simulators"}, 1, "", "error: invalid boolean value for flag: --nocolor\n"},
      {{"frobnicate"}, 1, "", "error: unknown command, try 'help'\n"},
      {{"exit"}, 1, "", "error: unknown command, try 'help'\n"},
      {{"start", "smartcity", "-i", "5"},
       1,
       "",
       "error: invalid usage of command 'start' (unconsumed input '-i 5'), try 'help'\n"},
      {{"set-ip", "smartcity"}, 1, "", "error: missing argument 'ip'\n"},
      {{"start", "\"smartcity"}, 0, "Generator not found.\n", ""},  // words are taken as they are
  };
  for (const Case& c : cases) {
    TempDir dir;
    Child child(Program(c.args, dir.path));
    EXPECT_EQ(child.Finish(), c.status) << c.args.front();
    EXPECT_EQ(child.out, c.out) << c.args.front();
    EXPECT_EQ(child.err, c.err) << c.args.front();
  }
}

TEST(ProgramTest, HelpOnlyAndOneShotHelpAgree) {
  TempDir dir;
  Child general(Program({"help"}, dir.path));
  ASSERT_EQ(general.Finish(), 0);
  EXPECT_NE(general.out.find("  kelvardo [command]\n"), std::string::npos);
  EXPECT_EQ(general.out.find("exit"), std::string::npos);
  for (std::vector<std::string> args : {std::vector<std::string>{"-h", "start"}, {"--help", "--nocolor"},
                                        {"--nocolor", "-h", "frobnicate"}}) {
    Child child(Program(args, dir.path));
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(child.out, general.out);
  }
  Child start_help(Program({"start", "-h", "smartcity"}, dir.path));
  EXPECT_EQ(start_help.Finish(), 0);
  EXPECT_EQ(start_help.out.rfind("\nStarts a data generator\n", 0), 0u);
}

TEST(ProgramTest, HeadlessStartRunsUntilAskedToEnd) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    TempDir dir;
    Child child(Program({"start", "-i", "3600", "smartcity"}, dir.path));
    ASSERT_TRUE(child.WaitFor("smartcity generator started with interval 3600 seconds\n"));
    child.Signal(signal_number);
    EXPECT_EQ(child.Finish(), 0) << signal_number;
    EXPECT_EQ(child.out,
              "smartcity generator started with interval 3600 seconds\nsmartcity generator stopped\n");
    // The run's summary goes to standard error.
    EXPECT_EQ(child.err,
              "  simulator  state    devices  interval  destination     sent  failed  dropped  p50  p99  rate\n"
              "  smartcity  stopped  1        3600s     localhost:8100  0     0       0        -    -    0.0/s\n");
  }
}

/// A collector on loopback that holds every delivery until released.
class SlowCollector {
 public:
  SlowCollector() {
    server_.Post("/v1/data/vq", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock<std::mutex> lock(mu_);
      ++arrived_;
      cv_.notify_all();
      cv_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
      response.status = 200;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~SlowCollector() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
    server_.stop();
    thread_.join();
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  /// Waits until a delivery is being held.
  bool AwaitDelivery() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [this] { return arrived_ > 0; });
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool released_ = false;
};

TEST(ProgramTest, LeavingWhileADeliveryIsInFlight) {
  SlowCollector collector;
  for (const char* ending : {"exit\n", ""}) {  // the exit command, then the end of input
    TempDir dir;
    Child child(Program({}, dir.path));
    child.Write("set-ip smartcity " + collector.address() + "\nstart -i 1 smartcity\n");
    ASSERT_TRUE(child.WaitFor("smartcity generator started with interval 1 seconds\n"));
    ASSERT_TRUE(collector.AwaitDelivery());
    child.Write(ending);
    child.CloseInput();
    EXPECT_EQ(child.Finish(), 0) << ending;
    EXPECT_EQ(child.out, "smartcity generator started with interval 1 seconds\n");
    EXPECT_EQ(child.err, "");
  }
}

}  // namespace
