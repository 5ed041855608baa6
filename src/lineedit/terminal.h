#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lineedit {

/// What reading one line ended with.
enum class Event { kLine, kInterrupt, kEnd, kError };

struct Outcome {
  Event event = Event::kEnd;
  std::string line;   // kLine: the accepted text
  std::string error;  // kError: what failed
};

/// Candidates for the text before the cursor; each one replaces the last
/// word and ends with the space that follows it.
using Completer = std::function<std::vector<std::string>(std::string_view before_cursor)>;

/// A line editor on a terminal: raw mode only while a line is read, and the
/// terminal handed back in its normal mode on every way out.
class Terminal {
 public:
  /// Takes over the terminal on `in_fd`/`out_fd`; nullptr and `error` set on failure.
  static std::unique_ptr<Terminal> Open(int in_fd, int out_fd, std::string* error);
  virtual ~Terminal() = default;

  /// Reads one line after `prompt` (which may carry colour sequences).
  virtual Outcome ReadLine(std::string_view prompt) = 0;
  /// Adds an accepted line to the in-memory history (empty lines and repeats
  /// of the newest entry are ignored).
  virtual void AddHistory(std::string_view line) = 0;
  virtual void SetCompleter(Completer completer) = 0;
  /// Moves the cursor to the top-left corner (ESC [ H).
  virtual void ClearScreen() = 0;
};

}  // namespace lineedit
