// The whole program in a hostile environment: starved of threads and
// descriptors, logging into pipes nobody reads, behind a proxy setting that
// carries a password, and sending to collectors whose answers never end.
// Each case checks that the process lives, answers at once, and that stop
// returns within the exchange limit.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// A fresh working directory, removed afterwards.
struct TempDir {
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kelvardo-hostile-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

/// A resource limit set in the child before the program starts.
struct Limit {
  int resource;
  rlim_t value;
};

/// The program as a child: standard input and output on pipes; standard
/// error on a pipe too, or on one whose reader has already gone.
class Program {
 public:
  Program(const fs::path& cwd, const std::vector<Limit>& limits, const std::vector<std::string>& env_extra,
          bool stderr_reader_gone) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string name(*e, std::string(*e).find('='));
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name.find("proxy") == std::string::npos) env.emplace_back(*e);
    }
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(KELVARDO_BINARY), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::close_range(3, ~0U, 0);  // nothing of the test's: the descriptor limits count from here
      for (const Limit& limit : limits) {
        rlimit r{limit.value, limit.value};
        ::setrlimit(limit.resource, &r);
      }
      if (::chdir(cwd.c_str()) != 0) ::_exit(127);
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    if (stderr_reader_gone) {
      ::close(err[0]);
    } else {
      err_ = err[0];
    }
  }
  ~Program() {
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) ::close(fd);
    }
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

  void Send(const std::string& text) {
    for (size_t done = 0; done < text.size();) {
      ssize_t n = ::write(in_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  /// Reads standard output until `text` shows up after what earlier waits
  /// consumed; false when it did not within `limit`.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    size_t found;
    while ((found = out.find(text, seen_)) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0 || !Pump(static_cast<int>(left))) return false;
    }
    seen_ = found + text.size();
    return true;
  }

  /// Closes standard input and returns the exit status (-1 when the program
  /// did not end normally within 30 s).
  int End() {
    ::close(in_);
    in_ = -1;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end && Pump(100)) {
    }
    int status = 0;
    for (int i = 0; i < 300; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }

  std::string out;
  std::string err;

 private:
  /// Reads what arrives within `wait_ms`; false once standard output ended.
  bool Pump(int wait_ms) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0) return false;
    if (::poll(fds, err_ >= 0 ? 2 : 1, wait_ms) <= 0) return true;
    char buffer[65536];
    if (err_ >= 0 && fds[1].revents != 0) {
      ssize_t n = ::read(err_, buffer, sizeof buffer);
      if (n > 0) err.append(buffer, static_cast<size_t>(n));
    }
    if (fds[0].revents == 0) return true;
    ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) {
      ::close(out_);
      out_ = -1;
      return false;
    }
    out.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  size_t seen_ = 0;
  bool reaped_ = false;
};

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
    TempDir dir;
    const fs::path log = dir.path / "smartcity.log";
    if (c.log_is_fifo_and_stderr_gone) {
      ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    }
    Collector collector(c.answer);
    std::string destination = c.destination ? c.destination : collector.address();
    if (!c.collector && !c.destination) destination = "127.0.0.1:1";
    std::vector<std::string> env = c.env;
    if (env.empty()) env.push_back("NO_PROXY=*");
    Program program(dir.path, {}, env, c.log_is_fifo_and_stderr_gone);

    program.Send("list-simulators\n");
    ASSERT_TRUE(program.WaitFor("- smartcity (stopped)\n", kAnswerWait)) << program.out;
    rlimit descriptors{};  // as it was, when the case lowers it
    if (c.free_descriptors >= 0) {
      rlimit limit{};
      limit.rlim_cur = static_cast<rlim_t>(OpenDescriptors(program.pid()) + c.free_descriptors);
      ASSERT_EQ(::prlimit(program.pid(), RLIMIT_NOFILE, nullptr, &descriptors), 0);
      limit.rlim_max = descriptors.rlim_max;
      ASSERT_EQ(::prlimit(program.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    }
    program.Send("set-ip smartcity " + destination + "\nstart -i 1 smartcity\n");
    ASSERT_TRUE(program.WaitFor("smartcity generator started with interval 1 seconds\n", kAnswerWait)) << program.err;

    // A delivery or a log line (lines sent to a closed standard error leave
    // no trace: three ticks' time).
    const auto until = Clock::now() + std::chrono::seconds(c.log_is_fifo_and_stderr_gone ? 3 : 15);
    while (Clock::now() < until &&
           (c.log_is_fifo_and_stderr_gone || collector.requests() + static_cast<int>(LogLines(log).size()) < 1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    program.Send("list-simulators\n");
    EXPECT_TRUE(program.WaitFor("- smartcity (running)\n", kAnswerWait)) << program.out << program.err;
    program.Send("stop smartcity\n");
    EXPECT_TRUE(program.WaitFor("smartcity generator stopped\n", kStopWait)) << program.out;
    // Descriptors back, for whatever the program's end needs (a sanitizer's report).
    if (c.free_descriptors >= 0) ::prlimit(program.pid(), RLIMIT_NOFILE, &descriptors, nullptr);
    program.Send("exit\n");
    EXPECT_EQ(program.End(), 0);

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
  TempDir dir;
  // A thread's stack is as large as the stack limit; the address-space limit
  // leaves room for the program but not for such a stack.
  Program program(dir.path, {{RLIMIT_STACK, rlim_t{256} << 20}, {RLIMIT_AS, rlim_t{128} << 20}}, {"NO_PROXY=*"},
                  false);
  program.Send("start -i 1 smartcity\n");
  ASSERT_TRUE(program.WaitFor("smartcity generator ", kAnswerWait)) << program.out << program.err;
  if (program.out.find("smartcity generator started") != std::string::npos) {
    GTEST_SKIP() << "the address-space limit does not stop thread creation here (an emulator may ignore it)";
  }
  EXPECT_TRUE(program.WaitFor("could not be started: Resource temporarily unavailable\n", kAnswerWait))
      << program.out;
  program.Send("list-simulators\nstop smartcity\n");
  EXPECT_TRUE(program.WaitFor("- smartcity (stopped)\n", kAnswerWait)) << program.out;
  EXPECT_TRUE(program.WaitFor("Generator is not running.\n", kAnswerWait)) << program.out;
  EXPECT_EQ(program.End(), 0);
}

TEST(HostileTest, AnOverlongInputLineIsRefusedInOneLine) {
  TempDir dir;
  Program program(dir.path, {}, {"NO_PROXY=*"}, false);
  std::thread writer([&] { program.Send(std::string(8 << 20, 'a') + "\nstop smartcity\n"); });
  EXPECT_TRUE(program.WaitFor("error: input line longer than 1048576 bytes ignored\nGenerator is not running.\n",
                              std::chrono::seconds(30)))
      << program.out.substr(0, 200);
  writer.join();
  EXPECT_EQ(program.End(), 0);
  EXPECT_EQ(program.out, "error: input line longer than 1048576 bytes ignored\nGenerator is not running.\n");
}

}  // namespace
