/*
 * Starts a program as a child with fork and execve, with its standard streams on pipes, files or
 * /dev/null, and collects what it writes. The constructor builds argv and envp before forking, the
 * child side makes only calls that are safe after fork, and a close-on-exec report pipe tells the
 * parent whether execve succeeded: end of file means the program runs, an errno means it did not.
 * Pump polls the open output pipes into `out` and `err`, and WaitFor and Finish loop on it under a
 * deadline. Reap records the exit status once, and Kill sends SIGKILL and then reaps.
 */
#include "kelvardo/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

// The process's own environment, walked by ChildEnvironment.
extern char** environ;

namespace kelvardo::testchild {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// Milliseconds from now until `end`, never below zero.
int MillisecondsUntil(Clock::time_point end) {
  // Clamped to 0..2^30 so it fits the int that poll takes; a deadline 5 s away gives 5000, and one
  // already past gives 0.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Only the part before '=' is lowercased and searched, so HTTP_PROXY, no_proxy and ALL_PROXY all
// match; an entry without '=' is taken whole.
bool NamesAProxy(const std::string& entry) {
  std::string name = entry.substr(0, entry.find('='));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.find("proxy") != std::string::npos;
}

/// The null-terminated pointer array execve takes, into `strings`.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  // The pointers point into the strings' own buffers, so `strings` must outlive the array and stay
  // unchanged until execve.
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

void MakePipe(int fds[2]) {
  // O_CLOEXEC keeps pipe ends the child does not dup out of the program, and it is what closes the
  // report pipe when execve succeeds.
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
}

void CloseIfOpen(int fd) {
  if (fd >= 0) ::close(fd);
}

// What runs between fork and exec: only calls that are safe there, since
// the test may have threads of its own.

/// Tells the parent why the program did not start, and ends.
[[noreturn]] void Fail(int report) {
  // errno is saved first because write may change it; the parent reads these bytes and so learns
  // that the start failed.
  const int error = errno;
  const ssize_t ignored = ::write(report, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

/// Puts `file` (opened with `flags`) on descriptor `target`.
void Open(const fs::path& file, int flags, int target, int report) {
  // The 0600 mode matters only when O_CREAT actually creates the file.
  const int fd = ::open(file.c_str(), flags, 0600);
  if (fd < 0 || ::dup2(fd, target) < 0) Fail(report);
}

/// Puts a standard output stream on its pipe end or into its file.
void Output(int pipe_end, const fs::path& file, int target, int report) {
  // A named file takes precedence; no pipe was made for that stream then, so pipe_end is -1 and is
  // not used.
  if (!file.empty()) {
    Open(file, O_WRONLY | O_CREAT | O_TRUNC, target, report);
  } else if (::dup2(pipe_end, target) < 0) {
    Fail(report);
  }
}

[[noreturn]] void BecomeProgram(const ChildOptions& options, int in, int out, int err, int report,
                                char* const argv[], char* const envp[]) {
  // The parent makes the same call, so the child is in its own group whichever process runs first.
  if (options.own_group) ::setpgid(0, 0);
  if (options.input == Input::kPipe && ::dup2(in, 0) < 0) Fail(report);
  if (options.input == Input::kEmpty) Open("/dev/null", O_RDONLY, 0, report);
  Output(out, options.out_file, 1, report);
  Output(err, options.err_file, 2, report);
  // Closed only after the outputs are in place, so descriptor 0 stays free and is not reused by
  // them.
  if (options.input == Input::kClosed) ::close(0);
  // Nothing of the test's reaches the program; the report pipe closes on exec.
  if (report > 3) ::close_range(3, static_cast<unsigned>(report) - 1, 0);
  ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
  // Soft and hard limits both get the value, so the program cannot raise them again; a failing
  // setrlimit is ignored.
  for (const Limit& limit : options.limits) {
    const rlimit value{limit.value, limit.value};
    ::setrlimit(limit.resource, &value);
  }
  // Because chdir comes before execve, a relative program path is resolved against the new
  // directory.
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) Fail(report);
  ::execve(argv[0], argv, envp);
  // execve returns only on failure.
  Fail(report);
}

}  // namespace

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the XXXXXX in place; on failure errno becomes the thrown error.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), pattern);
  path = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!NamesAProxy(*e)) env.emplace_back(*e);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  if (std::none_of(extra.begin(), extra.end(), NamesAProxy)) env.push_back("NO_PROXY=*");
  return env;
}

Child::Child(const ChildOptions& options) : own_group_(options.own_group) {
  // -1 marks a pipe that was not made, so CloseIfOpen and the child side skip it.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, report[2];
  if (options.input == Input::kPipe) MakePipe(in);
  if (options.out_file.empty()) MakePipe(out);
  if (options.err_file.empty()) MakePipe(err);
  MakePipe(report);
  // The program path is both argv[0] and the path handed to execve.
  std::vector<std::string> args{options.program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env = ChildEnvironment(options.env);
  // Built before fork, so the child needs no allocation.
  std::vector<char*> argv = Pointers(args), envp = Pointers(env);

  // When fork fails pid_ is -1, the report read is skipped, n stays -1 and started_ ends false.
  pid_ = ::fork();
  if (pid_ == 0) BecomeProgram(options, in[0], out[1], err[1], report[1], argv.data(), envp.data());
  if (pid_ > 0 && own_group_) ::setpgid(pid_, pid_);  // no window in which a kill misses the group
  // The parent must drop the child's ends, or reads on the report and output pipes would never see
  // end of file.
  for (int fd : {in[0], out[1], err[1], report[1]}) CloseIfOpen(fd);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  // With the read end closed, the child's writes to standard error fail with EPIPE or raise
  // SIGPIPE.
  if (options.stderr_reader_gone) {
    CloseIfOpen(err_);
    err_ = -1;
  }

  // The report pipe ends without a word once the program runs.
  int error = 0;
  ssize_t n = -1;
  if (pid_ > 0) {
    do {
      // Blocks until the child writes its errno or the exec closes the write end, which gives n ==
      // 0.
      n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
  }
  ::close(report[0]);
  started_ = n == 0;
  // A child that failed to start has already exited with 127; reaping it leaves no zombie.
  if (pid_ > 0 && !started_) Reap(0);
}

Child::~Child() {
  for (int fd : {in_, out_, err_}) CloseIfOpen(fd);
  if (pid_ > 0 && !reaped_) Kill();
}

// Stops quietly at the first failed write, for example once the child has closed its input or
// after CloseInput.
void Child::Write(const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void Child::CloseInput() {
  CloseIfOpen(in_);
  in_ = -1;
}

// Only the child's own pid is signalled, never its group.
void Child::Signal(int number) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, number);
}

bool Child::WaitFor(const std::string& text, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  std::size_t found;
  // The search starts past earlier matches: with out "ready\nready\n", two WaitFor("ready") calls
  // succeed and a third waits for new output.
  while ((found = out.find(text, matched_)) == std::string::npos) {
    const int left = MillisecondsUntil(end);
    if (left <= 0 || out_ < 0 || !Pump(left)) return false;
  }
  matched_ = found + text.size();
  return true;
}

int Child::Finish(std::chrono::milliseconds limit) {
  // Closing input first lets a child that reads until end of file finish.
  CloseInput();
  const auto end = Clock::now() + limit;
  // Reads until both pipes close or the deadline passes, then polls for the exit every 20 ms.
  while (MillisecondsUntil(end) > 0 && Pump(MillisecondsUntil(end))) {
  }
  while (pid_ > 0 && !reaped_ && !Reap(WNOHANG)) {
    if (Clock::now() >= end) {
      // A killed child has not exited normally, so status_ is -1.
      Kill();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

int Child::Stop(std::chrono::milliseconds limit) {
  Signal(SIGTERM);
  return Finish(limit);
}

bool Child::Exited() { return pid_ <= 0 || reaped_ || Reap(WNOHANG); }

bool Child::Pump(int wait_ms) {
  pollfd fds[2];
  int* fd_of[2];
  std::string* into[2];
  nfds_t count = 0;
  for (auto [fd, text] : {std::pair{&out_, &out}, std::pair{&err_, &err}}) {
    if (*fd < 0) continue;
    fds[count] = {*fd, POLLIN, 0};
    fd_of[count] = fd;
    into[count++] = text;
  }
  if (count == 0) return false;
  // A poll timeout or error still counts as progress; the caller's deadline decides when to stop.
  if (::poll(fds, count, wait_ms) <= 0) return true;
  for (nfds_t i = 0; i < count; ++i) {
    // Hangup and error events also set revents; the read then returns 0 or fails, and the stream
    // is closed.
    if (fds[i].revents == 0) continue;
    char buffer[65536];
    const ssize_t n = ::read(*fd_of[i], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(*fd_of[i]);
      *fd_of[i] = -1;
    } else {
      into[i]->append(buffer, static_cast<std::size_t>(n));
    }
  }
  return true;
}

bool Child::Reap(int options) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, options);
  } while (got < 0 && errno == EINTR);
  // Under WNOHANG a running child gives 0, and an error gives -1; both leave reaped_ false.
  if (got != pid_) return false;
  reaped_ = true;
  // A child ended by a signal reports -1.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

void Child::Kill() {
  ::kill(own_group_ ? -pid_ : pid_, SIGKILL);
  Reap(0);
}

}  // namespace kelvardo::testchild
