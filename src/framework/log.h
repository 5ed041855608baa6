#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

namespace framework {

/// The longest log line, line feed included. A longer error text is cut to
/// fit and ends in "...[cut]", so a line stays one valid line.
inline constexpr size_t kMaxLogLine = 64 * 1024;

/// The error log of one simulator class: key=value lines appended to its log
/// file, or to standard error when the file cannot be opened or is not a
/// regular file. Each finished line is handed over in one write under the
/// logger's lock; failed writes are ignored, and a line that standard error
/// cannot take at once is dropped rather than waited for.
class Logger {
 public:
  Logger() = default;
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  /// Opens `path` write-only, create, append (mode 0666 less the umask),
  /// replacing any earlier destination; falls back to standard error when
  /// that fails or `path` is not a regular file (a named pipe, a device).
  void Open(const char* path);

  /// Writes one line: time=... level=ERROR msg="..." error=...
  void Error(std::string_view msg, std::string_view error);

  /// The descriptor lines go to (2 when the file could not be opened).
  int fd() const { return fd_; }

 private:
  std::mutex mu_;
  int fd_ = 2;
  bool owns_fd_ = false;  // fd_ is a file this logger opened and must close
};

/// One log line, line feed included, for a moment given as seconds and
/// nanoseconds since the epoch and the local offset from UTC in seconds.
std::string FormatLogLine(std::time_t seconds, int32_t nanos, int32_t utc_offset_seconds,
                          std::string_view msg, std::string_view error);

/// Appends `text` as a log value: bare when nothing in it needs quoting,
/// otherwise quoted and escaped.
void AppendLogValue(std::string& out, std::string_view text);

}  // namespace framework
