#pragma once

#include <functional>
#include <memory>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

/// The longest input line, in bytes, that the shell takes; a longer one is
/// refused as a whole and never held in memory.
inline constexpr std::size_t kMaxLineBytes = 1 << 20;

/// What one read of a line ended with.
struct ReadResult {
  enum class Kind { kLine, kInterrupt, kEnd, kError, kRefused };
  Kind kind = Kind::kEnd;
  std::string text;  // the line, what failed, or why the line was refused
};

/// The refusal of a line longer than kMaxLineBytes.
ReadResult LineTooLong();

/// Where the interactive loop gets its lines from.
class LineReader {
 public:
  virtual ~LineReader() = default;
  /// Reads one line; `prompt` is shown first when the reader shows prompts.
  virtual ReadResult Read(std::string_view prompt) = 0;
  /// Remembers an accepted command line.
  virtual void AddHistory(std::string_view line) { (void)line; }
  /// Moves the cursor to the top-left corner of the screen.
  virtual void ClearScreen(std::ostream& out) { out << "\x1b[H"; }
};

/// Reads lines from a descriptor that is not a terminal: no prompt, no echo,
/// and a last line without a line feed still counts. A line longer than
/// kMaxLineBytes is skipped up to its line feed and refused.
class FdReader : public LineReader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  ReadResult Read(std::string_view prompt) override;

 private:
  int fd_;
  std::string buffer_;
  bool at_end_ = false;
  bool skipping_ = false;  // inside a line that is too long, up to its line feed
};

using Completer = std::function<std::vector<std::string>(std::string_view before_cursor)>;

/// Opens the terminal line editor on `in_fd`/`out_fd`; nullptr and `error`
/// set when the terminal cannot be taken over.
std::unique_ptr<LineReader> OpenTerminalReader(int in_fd, int out_fd, Completer completer,
                                               std::string* error);

}  // namespace shell
