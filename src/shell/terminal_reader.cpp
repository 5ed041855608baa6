/*
 * Provides OpenTerminalReader, the LineReader behind the shell loop. When KELVARDO_HAVE_LINEEDIT
 * is defined, it opens a lineedit::Terminal, gives it the completer and wraps it in a reader that
 * maps the terminal's events onto ReadResult kinds. Without that define, it returns an FdReader on
 * the input descriptor and ignores the output descriptor, the completer and the error pointer.
 */
#include "shell/reader.h"

#ifdef KELVARDO_HAVE_LINEEDIT
#include "lineedit/terminal.h"
#endif

namespace shell {

#ifdef KELVARDO_HAVE_LINEEDIT
namespace {

/// The interactive line editor behind the shell loop.
class TerminalReader : public LineReader {
 public:
  explicit TerminalReader(std::unique_ptr<lineedit::Terminal> terminal)
      : terminal_(std::move(terminal)) {}

  ReadResult Read(std::string_view prompt) override {
    lineedit::Outcome outcome = terminal_->ReadLine(prompt);
    switch (outcome.event) {
      case lineedit::Event::kLine:
        return {ReadResult::Kind::kLine, std::move(outcome.line)};
      case lineedit::Event::kInterrupt:
        return {ReadResult::Kind::kInterrupt, ""};
      case lineedit::Event::kEnd:
        return {ReadResult::Kind::kEnd, ""};
      // kError leaves the switch so its message is returned below; any event not listed takes the
      // same path.
      case lineedit::Event::kError:
        break;
    }
    return {ReadResult::Kind::kError, std::move(outcome.error)};
  }
  void AddHistory(std::string_view line) override { terminal_->AddHistory(line); }
  void ClearScreen(std::ostream& out) override {
    // Pending stream output is flushed first, so text the shell has already written is not printed
    // after the clear.
    out.flush();
    terminal_->ClearScreen();
  }

 private:
  std::unique_ptr<lineedit::Terminal> terminal_;
};

}  // namespace

std::unique_ptr<LineReader> OpenTerminalReader(int in_fd, int out_fd, Completer completer,
                                               std::string* error) {
  std::unique_ptr<lineedit::Terminal> terminal = lineedit::Terminal::Open(in_fd, out_fd, error);
  // Returns nullptr on failure; Terminal::Open is given `error` to report the reason.
  if (!terminal) return nullptr;
  terminal->SetCompleter(std::move(completer));
  return std::make_unique<TerminalReader>(std::move(terminal));
}
#else
// Without the line editor the terminal is read like any other input.
std::unique_ptr<LineReader> OpenTerminalReader(int in_fd, int /*out_fd*/, Completer /*completer*/,
                                               std::string* /*error*/) {
  return std::make_unique<FdReader>(in_fd);
}
#endif

}  // namespace shell
