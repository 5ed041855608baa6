#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

/// What one read of a line ended with.
struct ReadResult {
  enum class Kind { kLine, kInterrupt, kEnd, kError };
  Kind kind = Kind::kEnd;
  std::string text;  // the line, or what failed
};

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
/// and a last line without a line feed still counts.
class FdReader : public LineReader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  ReadResult Read(std::string_view prompt) override;

 private:
  int fd_;
  std::string buffer_;
  bool at_end_ = false;
};

using Completer = std::function<std::vector<std::string>(std::string_view before_cursor)>;

/// Opens the terminal line editor on `in_fd`/`out_fd`; nullptr and `error`
/// set when the terminal cannot be taken over.
std::unique_ptr<LineReader> OpenTerminalReader(int in_fd, int out_fd, Completer completer,
                                               std::string* error);

}  // namespace shell
