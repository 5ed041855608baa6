// The whole program in a hostile environment: starved of threads and
// descriptors, logging into pipes nobody reads, behind a proxy setting that
// carries a password, and sending to collectors whose answers never end.
// Each case checks that the process lives, answers at once, and that stop
// returns within the exchange limit.

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kelvardo/child_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kelvardo::testchild::Child;
using kelvardo::testchild::TempDir;

/// How a test collector answers.
enum class Answer { kEmpty, kEndlessChunks, kHugeBody, kTrickle };

/// A collector on loopback (cpp-httplib) that counts the deliveries it gets.
class Collector {
 public:
  explicit Collector(Answer answer) {
    server_.Post("/v1/data/vq", [this, answer](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      auto provide = [this, answer](size_t, httplib::DataSink& sink) {
        const std::string chunk(answer == Answer::kTrickle ? 1 : 65536, 'x');
        while (!stopping_ && sink.is_writable() && sink.write(chunk.data(), chunk.size())) {
          if (answer == Answer::kTrickle) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
      };
      if (answer == Answer::kEndlessChunks) {
        response.set_chunked_content_provider("application/json", provide);
      } else if (answer != Answer::kEmpty) {
        response.set_content_provider(size_t{1} << 30, "application/json",
                                      [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                        return provide(offset, sink);
                                      });
      }
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Collector() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
};

std::vector<std::string> LogLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int OpenDescriptors(pid_t pid) {
  std::error_code ignored;
  int n = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored);
       it != fs::directory_iterator(); ++it) {
    ++n;
  }
  return n;
}

/// The exchange limit and a margin for a loaded machine.
constexpr std::chrono::milliseconds kStopWait{13000};
constexpr std::chrono::milliseconds kAnswerWait{5000};

TEST(HostileTest, TheProgramLivesAnswersAndStops) {
  struct Case {
    const char* name;
    Answer answer = Answer::kEmpty;
    bool collector = true;      // false: a closed loopback port
    int free_descriptors = -1;  // >= 0: the limit leaves this many free once the shell runs
    std::vector<std::string> env{};
    const char* destination = nullptr;  // instead of the collector
    bool log_is_fifo_and_stderr_gone = false;
    const char* every_log_line_has = nullptr;  // nullptr: no log line at all
    bool log_line_required = false;
  };
  const Case cases[] = {
      {.name = "endless chunked answers", .answer = Answer::kEndlessChunks},
      {.name = "huge answers", .answer = Answer::kHugeBody},
      {.name = "trickling answers", .answer = Answer::kTrickle},
      {.name = "two free descriptors", .free_descriptors = 2, .every_log_line_has = "Too many open files"},
      {.name = "no free descriptor",
       .free_descriptors = 0,
       .every_log_line_has = "Too many open files",
       .log_line_required = true},
      {.name = "password in the proxy setting",
       .collector = false,
       .env = {"HTTP_PROXY=foo://user:secret@127.0.0.1:1"},
       .destination = "collector.invalid:8100",
       .every_log_line_has = "user:***@",
       .log_line_required = true},
      {.name = "log into a named pipe, standard error closed",
       .collector = false,
       .log_is_fifo_and_stderr_gone = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime opens files of its own (the memory map, to
    // check a pointer or to note a loaded library) and reports a failure
    // there as a fault of the program.
    if (c.free_descriptors >= 0) continue;
#endif
    TempDir dir("kelvardo-hostile");
    const fs::path log = dir.path / "smartcity.log";
    if (c.log_is_fifo_and_stderr_gone) {
      ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    }
    Collector collector(c.answer);
    std::string destination = c.destination ? c.destination : collector.address();
    if (!c.collector && !c.destination) destination = "127.0.0.1:1";
    // Standard error on a pipe too, or on one whose reader has already gone.
    Child program({.program = KELVARDO_BINARY,
                   .cwd = dir.path,
                   .env = c.env,
                   .stderr_reader_gone = c.log_is_fifo_and_stderr_gone});

    program.Write("list-simulators\n");
    ASSERT_TRUE(program.WaitFor("- smartcity (stopped)\n", kAnswerWait)) << program.out;
    rlimit descriptors{};  // as it was, when the case lowers it
    if (c.free_descriptors >= 0) {
      rlimit limit{};
      limit.rlim_cur = static_cast<rlim_t>(OpenDescriptors(program.pid()) + c.free_descriptors);
      ASSERT_EQ(::prlimit(program.pid(), RLIMIT_NOFILE, nullptr, &descriptors), 0);
      limit.rlim_max = descriptors.rlim_max;
      ASSERT_EQ(::prlimit(program.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    }
    program.Write("set-ip smartcity " + destination + "\nstart -i 1 smartcity\n");
    ASSERT_TRUE(program.WaitFor("smartcity generator started with interval 1 seconds\n", kAnswerWait)) << program.err;

    // A delivery or a log line (lines sent to a closed standard error leave
    // no trace: three ticks' time).
    const auto until = Clock::now() + std::chrono::seconds(c.log_is_fifo_and_stderr_gone ? 3 : 15);
    while (Clock::now() < until &&
           (c.log_is_fifo_and_stderr_gone || collector.requests() + static_cast<int>(LogLines(log).size()) < 1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    program.Write("list-simulators\n");
    EXPECT_TRUE(program.WaitFor("- smartcity (running)\n", kAnswerWait)) << program.out << program.err;
    program.Write("stop smartcity\n");
    EXPECT_TRUE(program.WaitFor("smartcity generator stopped\n", kStopWait)) << program.out;
    // Descriptors back, for whatever the program's end needs (a sanitizer's report).
    if (c.free_descriptors >= 0) ::prlimit(program.pid(), RLIMIT_NOFILE, &descriptors, nullptr);
    program.Write("exit\n");
    EXPECT_EQ(program.Finish(), 0);

    if (c.log_is_fifo_and_stderr_gone) continue;  // the lines went to a closed standard error
    const std::vector<std::string> lines = LogLines(log);
    if (c.every_log_line_has == nullptr) {
      EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines.front());
    } else {
      if (c.log_line_required) {
        EXPECT_FALSE(lines.empty());
      }
      for (const std::string& line : lines) EXPECT_NE(line.find(c.every_log_line_has), std::string::npos) << line;
    }
    for (const std::string& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(program.err.find("secret"), std::string::npos);
  }
}

TEST(HostileTest, StartWithoutRoomForAThreadLeavesTheSimulatorStopped) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit cannot be combined with a sanitizer's shadow memory";
#endif
  TempDir dir("kelvardo-hostile");
  // A thread's stack is as large as the stack limit; the address-space limit
  // leaves room for the program but not for such a stack.
  Child program({.program = KELVARDO_BINARY,
                 .cwd = dir.path,
                 .limits = {{RLIMIT_STACK, rlim_t{256} << 20}, {RLIMIT_AS, rlim_t{128} << 20}}});
  program.Write("start -i 1 smartcity\n");
  ASSERT_TRUE(program.WaitFor("smartcity generator ", kAnswerWait)) << program.out << program.err;
  if (program.out.find("smartcity generator started") != std::string::npos) {
    GTEST_SKIP() << "the address-space limit does not stop thread creation here (an emulator may ignore it)";
  }
  EXPECT_TRUE(program.WaitFor("could not be started: Resource temporarily unavailable\n", kAnswerWait))
      << program.out;
  program.Write("list-simulators\nstop smartcity\n");
  EXPECT_TRUE(program.WaitFor("- smartcity (stopped)\n", kAnswerWait)) << program.out;
  EXPECT_TRUE(program.WaitFor("Generator is not running.\n", kAnswerWait)) << program.out;
  EXPECT_EQ(program.Finish(), 0);
}

TEST(HostileTest, AnOverlongInputLineIsRefusedInOneLine) {
  TempDir dir("kelvardo-hostile");
  Child program({.program = KELVARDO_BINARY, .cwd = dir.path});
  std::thread writer([&] { program.Write(std::string(8 << 20, 'a') + "\nstop smartcity\n"); });
  EXPECT_TRUE(program.WaitFor("error: input line longer than 1048576 bytes ignored\nGenerator is not running.\n",
                              std::chrono::seconds(30)))
      << program.out.substr(0, 200);
  writer.join();
  EXPECT_EQ(program.Finish(), 0);
  EXPECT_EQ(program.out, "error: input line longer than 1048576 bytes ignored\nGenerator is not running.\n");
}

}  // namespace
