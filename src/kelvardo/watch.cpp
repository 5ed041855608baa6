#include "kelvardo/watch.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace kelvardo {

namespace {

/// Puts a terminal into key-at-a-time mode without echo or signal keys
/// (Ctrl-C is a key like any other here) and restores its mode when done.
class KeyMode {
 public:
  explicit KeyMode(int fd) : fd_(fd), saved_ok_(::tcgetattr(fd, &saved_) == 0) {
    if (!saved_ok_) return;
    termios keys = saved_;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    ::tcsetattr(fd_, TCSANOW, &keys);
  }
  ~KeyMode() {
    if (saved_ok_) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool saved_ok_;
};

/// Waits up to `period` for input on `fd`; true once a key has been read
/// (or the terminal has gone).
bool KeyArrived(int fd, std::chrono::milliseconds period) {
  pollfd p{fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(period.count()));
  if (ready < 0) return errno != EINTR;
  if (ready == 0) return false;
  // A key may come as several bytes (an escape sequence): take them all. A
  // hang-up or a read error ends the view as a key does.
  char keys[64];
  (void)!::read(fd, keys, sizeof keys);
  return true;
}

/// The terminal's size; zero when unknown.
winsize Size(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return winsize{};
  return size;
}

}  // namespace

long ScreenRows(std::string_view text, int columns) {
  long rows = 0;
  long width = 0;  // of the current line, colour sequences left out
  bool in_sequence = false;
  for (char c : text) {
    if (in_sequence) {
      in_sequence = !(c >= '@' && c <= '~') || c == '[';
    } else if (c == '\x1b') {
      in_sequence = true;
    } else if (c == '\n') {
      rows += columns > 0 && width > 0 ? (width + columns - 1) / columns : 1;
      width = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++width;  // one column per character, not per byte
    }
  }
  return rows;
}

void WatchUntilKey(int in_fd, std::ostream& out, const std::function<std::string()>& draw,
                   std::chrono::milliseconds period) {
  KeyMode mode(in_fd);
  long lines = 0;
  do {
    const std::string text = draw() + kWatchFooter;
    const winsize size = Size(in_fd);
    if (size.ws_row > 0 && lines >= size.ws_row) {
      // The last drawing scrolled off the top: start again on a clear screen.
      out << "\x1b[H\x1b[2J";
    } else if (lines > 0) {
      // Back to the first line of the last drawing, then clear to the end of the screen.
      out << "\x1b[" << lines << "F\x1b[J";
    }
    out << text << std::flush;
    lines = ScreenRows(text, size.ws_col);
  } while (!KeyArrived(in_fd, period));
}

}  // namespace kelvardo
