// The line editor on a POSIX terminal.
//
// Terminal sequences this adapter and its renderer write (output processing
// is off in raw mode, so every row ends in an explicit CR LF):
//   CR, CR LF            to the start of the row / of the next row
//   ESC [ n A            cursor up n rows
//   ESC [ n B            cursor down n rows
//   ESC [ n C            cursor right n columns
//   ESC [ J              erase from the cursor to the end of the screen: before
//                        every full draw, so nothing old shows beside or below it
//   ESC [ H              cursor to the top-left corner (Ctrl-L, ClearScreen)
//   BEL                  a refused key (one that would grow the line past its cap)
//   ESC [ 4 m            underline: the matched part during a history search
//   ESC [ 30;47 m        black on white: the selected completion candidate
//   ESC [ 0 m            attributes off
// Prompts are written as given, with any ESC [ ... m colour sequences in them.
// Nothing is asked of the terminal; its size comes from TIOCGWINSZ.
//
// A terminal that cannot be redrawn (TERM=dumb) keeps its own line input;
// only the prompt is written, and an interrupt key while a line is read is
// caught (SIGINT) and reported like Ctrl-C in the editor.

#include "lineedit/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

#include "lineedit/editor.h"
#include "lineedit/keys.h"
#include "lineedit/render.h"

namespace lineedit {
namespace {

/// How long the rest of an escape sequence may take before a lone Escape is dropped.
constexpr int kEscapeWaitMs = 100;

// Signal handlers can reach only static storage: the terminal now in raw
// mode with its saved mode, and the write end of the wake-up pipe.
struct SignalState {
  volatile sig_atomic_t raw = 0;
  int fd = -1;
  termios saved{};
  int wake_fd = -1;
};
SignalState g_signals;

/// SIGTERM, SIGHUP: hand the terminal back, then die of the signal as usual.
void RestoreAndReraise(int sig) {
  if (g_signals.raw) tcsetattr(g_signals.fd, TCSADRAIN, &g_signals.saved);
  signal(sig, SIG_DFL);
  raise(sig);
}

/// SIGWINCH, SIGCONT: wake the key loop to measure and redraw;
/// SIGINT while a line is read without the editor: report an interrupt.
void WakeLoop(int sig) {
  int saved_errno = errno;
  char c = sig == SIGWINCH ? 'w' : sig == SIGINT ? 'i' : 'c';
  if (g_signals.wake_fd >= 0) (void)!write(g_signals.wake_fd, &c, 1);
  errno = saved_errno;
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

/// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

/// Raw mode on one terminal with the signal handlers that go with it;
/// the terminal's own mode and the old handlers are back once it is left
/// or destroyed.
class RawMode {
 public:
  RawMode(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  ~RawMode() { Leave(); }

  bool Enter(std::string* error) {
    if (active_) return true;
    if (tcgetattr(fd_, &saved_) < 0) {
      *error = Errno("reading terminal mode");
      return false;
    }
    termios& raw = raw_;
    raw = saved_;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_signals.fd = fd_;
    g_signals.saved = saved_;
    g_signals.wake_fd = wake_fd_;
    g_signals.raw = 1;
    Install(SIGTERM, RestoreAndReraise, 0);
    Install(SIGHUP, RestoreAndReraise, 1);
    Install(SIGWINCH, WakeLoop, 2);
    Install(SIGCONT, WakeLoop, 3);
    active_ = true;
    if (tcsetattr(fd_, TCSADRAIN, &raw) < 0) {
      *error = Errno("setting terminal mode");
      Leave();
      return false;
    }
    return true;
  }

  /// Puts the terminal back as it was; harmless when not in raw mode.
  void Leave() {
    if (!active_) return;
    tcsetattr(fd_, TCSADRAIN, &saved_);
    g_signals.raw = 0;
    for (size_t i = 0; i < kSignals; ++i) sigaction(signals_[i], &old_[i], nullptr);
    g_signals.wake_fd = -1;
    active_ = false;
  }

  /// Applies raw mode again after the process was stopped and continued.
  void Reapply() {
    if (active_) tcsetattr(fd_, TCSADRAIN, &raw_);
  }

 private:
  static constexpr size_t kSignals = 4;

  void Install(int sig, void (*handler)(int), size_t slot) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: poll returns EINTR and the loop looks again
    signals_[slot] = sig;
    sigaction(sig, &sa, &old_[slot]);
  }

  int fd_;
  int wake_fd_;
  bool active_ = false;
  termios saved_{};
  termios raw_{};
  int signals_[kSignals] = {};
  struct sigaction old_[kSignals] {};
};

/// Catches the interrupt signal for as long as it lives: each one arriving
/// (on any thread) puts one 'i' into the wake-up pipe.
class InterruptCatcher {
 public:
  explicit InterruptCatcher(int wake_fd) {
    g_signals.wake_fd = wake_fd;
    struct sigaction sa {};
    sa.sa_handler = WakeLoop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_);
  }
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;
  ~InterruptCatcher() {
    sigaction(SIGINT, &old_, nullptr);
    g_signals.wake_fd = -1;
  }

 private:
  struct sigaction old_ {};
};

/// Reads lines from a descriptor that is not (or not driven as) a terminal.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  /// Reads one line. With an `interrupt_fd`, a byte arriving there first
  /// ends the read as an interrupt and drops the part of a line read so far.
  Outcome Read(int interrupt_fd = -1) {
    while (true) {
      size_t nl = pending_.find('\n');
      if (nl != std::string::npos) {
        Outcome out{Event::kLine, pending_.substr(0, nl), {}};
        pending_.erase(0, nl + 1);
        return out;
      }
      if (at_end_) {
        if (pending_.empty()) return {Event::kEnd, {}, {}};
        Outcome out{Event::kLine, std::move(pending_), {}};
        pending_.clear();
        return out;
      }
      if (interrupt_fd >= 0) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {interrupt_fd, POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return {Event::kError, {}, Errno("waiting for input")};
        char code;
        if ((fds[1].revents & POLLIN) && read(interrupt_fd, &code, 1) == 1) {
          pending_.clear();
          return {Event::kInterrupt, {}, {}};
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      }
      char buf[4096];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {Event::kError, {}, Errno("reading input")};
      if (n == 0) at_end_ = true;
      pending_.append(buf, static_cast<size_t>(n > 0 ? n : 0));
    }
  }

 private:
  int fd_;
  std::string pending_;
  bool at_end_ = false;
};

bool IsDumbTerminal() {
  const char* term = std::getenv("TERM");
  if (term == nullptr) return false;
  return std::strcmp(term, "dumb") == 0 || std::strcmp(term, "cons25") == 0 ||
         std::strcmp(term, "emacs") == 0;
}

class PosixTerminal : public Terminal {
 public:
  enum class Mode {
    kEditor,  // raw mode and the full editor
    kPrompt,  // a terminal that cannot be redrawn: prompt, then the terminal's own line input
    kPlain,   // not a terminal: no prompt, no echo
  };

  PosixTerminal(int in_fd, int out_fd) : in_(in_fd), out_(out_fd), reader_(in_fd) {}

  bool Init(std::string* error) {
    bool in_tty = isatty(in_) == 1;
    draw_ = isatty(out_) == 1 ? out_ : (isatty(STDERR_FILENO) == 1 ? STDERR_FILENO : -1);
    if (!in_tty || draw_ < 0) {
      mode_ = Mode::kPlain;
      return true;
    }
    termios probe{};
    if (tcgetattr(in_, &probe) < 0) {
      *error = Errno("reading terminal mode");
      return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) < 0) {
      *error = Errno("creating wake-up pipe");
      return false;
    }
    wake_read_ = std::make_unique<Fd>(fds[0]);
    wake_write_ = std::make_unique<Fd>(fds[1]);
    mode_ = IsDumbTerminal() ? Mode::kPrompt : Mode::kEditor;
    return true;
  }

  Outcome ReadLine(std::string_view prompt) override {
    switch (mode_) {
      case Mode::kPlain: return reader_.Read();
      case Mode::kPrompt: return ReadCooked(prompt);
      case Mode::kEditor: break;
    }
    return ReadEdited(prompt);
  }

  void AddHistory(std::string_view line) override { editor_.AddHistory(line); }
  void SetCompleter(Completer completer) override { editor_.SetCompleter(std::move(completer)); }
  void ClearScreen() override { WriteAll(out_, "\x1b[H"); }

 private:
  /// The prompt, then a line read by the terminal's own line input; the
  /// interrupt key ends it as Ctrl-C does in the editor.
  Outcome ReadCooked(std::string_view prompt) {
    InterruptCatcher catcher(wake_write_->get());
    WriteAll(draw_, prompt);
    Outcome out = reader_.Read(wake_read_->get());
    if (out.event == Event::kInterrupt) {
      // The terminal has echoed "^C" itself unless it shows no control keys.
      termios mode{};
      bool echoed = tcgetattr(in_, &mode) == 0 && (mode.c_lflag & ECHO) && (mode.c_lflag & ECHOCTL);
      WriteAll(draw_, echoed ? "\n" : "^C\n");
    }
    return out;
  }

  /// The terminal's size, 80 columns by unknown rows (0) when it does not say.
  winsize Size() const {
    winsize ws{};
    if (ioctl(draw_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws;
    if (ioctl(in_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws;
    return {0, 80, 0, 0};
  }

  void Measure() {
    winsize ws = Size();
    width_ = ws.ws_col;
    height_ = ws.ws_row;
    editor_.SetWidth(width_);
  }

  bool Show() { return WriteAll(draw_, renderer_.Draw(editor_.Draw(), width_, height_)); }

  Outcome ReadEdited(std::string_view prompt) {
    std::string error;
    RawMode raw(in_, wake_write_->get());
    if (!raw.Enter(&error)) return {Event::kError, {}, error};
    Measure();
    editor_.Begin(prompt);
    renderer_.Reset();
    while (true) {
      // Keys that came together (a paste) are applied together and shown once.
      bool bell = false;
      while (!keys_.empty()) {
        KeyPress key = std::move(keys_.front());
        keys_.pop_front();
        Action action = editor_.Apply(key);
        bell = bell || action == Action::kBell;
        if (action == Action::kNone || action == Action::kBell) continue;
        if (bell) WriteAll(draw_, "\a");
        bell = false;
        if (auto done = Handle(action, raw)) return *done;
      }
      if (bell) WriteAll(draw_, "\a");
      if (!Show()) return {Event::kError, {}, Errno("writing to terminal")};
      if (auto failed = WaitForKeys(raw)) return *failed;
    }
  }

  /// Carries out what a key asked for; returns the outcome once the line is done.
  std::optional<Outcome> Handle(Action action, RawMode& raw) {
    switch (action) {
      case Action::kNone:
      case Action::kBell: break;
      case Action::kClearScreen:
        WriteAll(draw_, "\x1b[H");
        renderer_.Reset();
        break;
      case Action::kSuspend:
        WriteAll(draw_, renderer_.MoveBelow());
        raw.Leave();
        raise(SIGTSTP);
        if (std::string error; !raw.Enter(&error)) return Outcome{Event::kError, {}, error};
        Measure();
        renderer_.Reset();
        break;
      case Action::kLine: return Close(Event::kLine, "\r\n");
      case Action::kInterrupt: return Close(Event::kInterrupt, "^C\r\n");
      case Action::kEnd: return Close(Event::kEnd, "^D\r\n");
    }
    return std::nullopt;
  }

  /// Draws the finished line whole, however tall, so that all of it stays
  /// in the terminal's scrollback.
  Outcome Close(Event event, std::string_view trailer) {
    std::string bytes = renderer_.Draw(editor_.Draw(), width_);
    bytes += trailer;
    WriteAll(draw_, bytes);
    return {event, event == Event::kLine ? editor_.buffer() : std::string(), {}};
  }

  /// Blocks until keys arrive (or a signal asks for a redraw) and decodes
  /// them into keys_; returns an outcome when input has ended or failed.
  std::optional<Outcome> WaitForKeys(RawMode& raw) {
    pollfd fds[2] = {{in_, POLLIN, 0}, {wake_read_->get(), POLLIN, 0}};
    int n = poll(fds, 2, decoder_.pending() ? kEscapeWaitMs : -1);
    if (n < 0 && errno == EINTR) return std::nullopt;
    if (n < 0) return Outcome{Event::kError, {}, Errno("waiting for input")};
    if (n == 0) {
      decoder_.Flush();
      return std::nullopt;
    }
    if (fds[1].revents & POLLIN) OnWake(raw);
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t got = read(in_, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) return std::nullopt;
      if (got < 0) return Outcome{Event::kError, {}, Errno("reading terminal")};
      if (got == 0) {
        WriteAll(draw_, renderer_.MoveBelow());
        return Outcome{Event::kEnd, {}, {}};
      }
      for (KeyPress& k : decoder_.Feed(std::string_view(buf, static_cast<size_t>(got)))) {
        keys_.push_back(std::move(k));
      }
    }
    return std::nullopt;
  }

  void OnWake(RawMode& raw) {
    char codes[64];
    ssize_t n;
    while ((n = read(wake_read_->get(), codes, sizeof codes)) > 0) {
      if (std::memchr(codes, 'c', static_cast<size_t>(n)) != nullptr) raw.Reapply();
    }
    Measure();
    WriteAll(draw_, renderer_.Repaint(editor_.Draw(), width_, height_));
  }

  int in_;
  int out_;
  int draw_ = -1;
  int width_ = 80;
  int height_ = 0;
  Mode mode_ = Mode::kPlain;
  LineReader reader_;
  std::unique_ptr<Fd> wake_read_;
  std::unique_ptr<Fd> wake_write_;
  Editor editor_;
  Renderer renderer_;
  KeyDecoder decoder_;
  std::deque<KeyPress> keys_;  // decoded but not yet applied (typed ahead)
};

}  // namespace

std::unique_ptr<Terminal> Terminal::Open(int in_fd, int out_fd, std::string* error) {
  auto terminal = std::make_unique<PosixTerminal>(in_fd, out_fd);
  if (!terminal->Init(error)) return nullptr;
  return terminal;
}

}  // namespace lineedit
