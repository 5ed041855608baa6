#pragma once

// Test support for driving whole programs as child processes: a fresh
// working directory, an environment that keeps deliveries on this machine,
// and the child itself with its standard streams on pipes or in files.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvardo::testchild {

/// The longest a child is given to end once asked to.
constexpr std::chrono::milliseconds kPatience{120000};

/// A fresh directory under the system's temporary folder, removed with
/// everything in it when dropped.
struct TempDir {
  explicit TempDir(const std::string& prefix = "kelvardo");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path path;
};

/// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);

/// The environment for a child: this process's without any proxy variable,
/// then `extra`, then NO_PROXY=* unless `extra` names a proxy variable of
/// its own; so nothing a child sends leaves this machine by accident.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra = {});

/// A resource limit the child sets on itself before the program starts.
struct Limit {
  int resource;
  rlim_t value;
};

/// What the child's standard input is.
enum class Input { kPipe, kEmpty, kClosed };  // kEmpty: /dev/null

/// How a child is started.
struct ChildOptions {
  std::string program{};  // a path; PATH is not searched
  std::vector<std::string> args{};
  std::filesystem::path cwd{};     // empty: this process's
  std::vector<std::string> env{};  // the `extra` of ChildEnvironment
  /// Set after every descriptor from 3 up is closed, so that a descriptor
  /// limit counts from the three standard streams.
  std::vector<Limit> limits{};
  Input input = Input::kPipe;
  std::filesystem::path out_file{};  // standard output into this file; empty: a pipe
  std::filesystem::path err_file{};  // the same for standard error
  bool stderr_reader_gone = false;  // standard error on a pipe nobody reads from
  bool own_group = false;           // a process group of its own, killed as a whole
};

/// A program running as a child. Dropping it kills and reaps the child if it
/// still runs.
class Child {
 public:
  explicit Child(const ChildOptions& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  /// False when the program could not be started at all.
  bool started() const { return started_; }
  pid_t pid() const { return pid_; }

  void Write(const std::string& text);
  void CloseInput();
  void Signal(int number);

  /// Reads standard output until `text` shows up after what earlier waits
  /// matched, and takes it as matched; false when it did not within `limit`
  /// or the stream ended first.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = kPatience);

  /// Closes standard input, reads the piped streams to their end and reaps
  /// the child. The exit status, or -1 when the child did not exit normally
  /// within `limit` (it is killed then).
  int Finish(std::chrono::milliseconds limit = kPatience);
  /// Sends SIGTERM, then finishes as Finish does.
  int Stop(std::chrono::milliseconds limit = kPatience);
  /// True once the child has ended (and is reaped); never waits.
  bool Exited();

  std::string out;  // what came on piped standard output so far
  std::string err;  // the same for standard error

 private:
  /// Reads what arrives within `wait_ms`; false once no piped stream is open.
  bool Pump(int wait_ms);
  bool Reap(int options);
  void Kill();

  pid_t pid_ = -1;
  bool started_ = false;
  bool own_group_ = false;
  bool reaped_ = false;
  int status_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::size_t matched_ = 0;
};

}  // namespace kelvardo::testchild
