#include "framework/log.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <utf8proc.h>

#include <algorithm>

namespace framework {

namespace {

constexpr char kHex[] = "0123456789abcdef";
/// Ends a log value that was cut to keep its line within kMaxLogLine.
constexpr char kCutMarker[] = "...[cut]";
/// How long a line already begun on standard error waits for room.
constexpr int kStderrWaitMs = 1000;

/// Appends `value` in decimal, zero-padded to at least `width` digits.
void AppendPadded(std::string& out, int64_t value, int width) {
  if (value < 0) {
    out += '-';
    value = -value;
  }
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 20);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

/// Floor division for a positive divisor.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

/// A calendar date in the proleptic Gregorian calendar.
struct Date {
  int64_t year;
  int month;  // 1-12
  int day;    // 1-31
};

/// The date `days` days after 1970-01-01. Plain 64-bit arithmetic, so it
/// works for any moment whatever the width of time_t on the host.
Date DateFromDays(int64_t days) {
  days += 719468;  // shift the epoch to 0000-03-01
  const int64_t era = FloorDiv(days, 146097);
  const int64_t doe = days - era * 146097;                                // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);            // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                 // [0, 11], March first
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return Date{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

/// Appends the zone suffix: "Z" for UTC, otherwise ±HH:MM with the offset
/// truncated toward zero to whole minutes.
void AppendZone(std::string& out, int32_t offset_seconds) {
  if (offset_seconds == 0) {
    out += 'Z';
    return;
  }
  int64_t minutes = offset_seconds / 60;  // truncates toward zero
  // Less than a minute away from UTC reads as +00:00, never -00:00.
  out += minutes < 0 ? '-' : '+';
  if (minutes < 0) minutes = -minutes;
  AppendPadded(out, minutes / 60, 2);
  out += ':';
  AppendPadded(out, minutes % 60, 2);
}

/// True for the characters outside ASCII with the White_Space property.
bool IsNonAsciiSpace(utf8proc_int32_t c) {
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

/// True for letters, marks, numbers, punctuation and symbols.
bool IsPrintable(utf8proc_int32_t c) {
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

/// Decodes the UTF-8 sequence at the start of `rest` (which begins with a
/// byte >= 0x80). Returns its length, or 0 when it is not valid UTF-8.
size_t DecodeNonAscii(std::string_view rest, utf8proc_int32_t& c) {
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(rest.data()),
                                  static_cast<utf8proc_ssize_t>(rest.size()), &c);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool NeedsQuoting(std::string_view text) {
  if (text.empty()) return true;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b <= 0x20 || b == '=' || b == '"') return true;
      ++i;
      continue;
    }
    utf8proc_int32_t c = 0;
    const size_t n = DecodeNonAscii(text.substr(i), c);
    if (n == 0 || c == 0xFFFD || IsNonAsciiSpace(c) || !IsPrintable(c)) return true;
    i += n;
  }
  return false;
}

void AppendHexEscape(std::string& out, char kind, uint32_t value, int digits) {
  out += '\\';
  out += kind;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

void AppendAsciiQuoted(std::string& out, unsigned char b) {
  switch (b) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (b < 0x20 || b == 0x7F) {
    AppendHexEscape(out, 'x', b, 2);
  } else {
    out += static_cast<char>(b);
  }
}

/// Appends the first character (or stray byte) of `rest` as it is written
/// inside quotes; returns how many bytes of `rest` it took.
size_t AppendQuotedChar(std::string& out, std::string_view rest) {
  const auto b = static_cast<unsigned char>(rest[0]);
  if (b < 0x80) {
    AppendAsciiQuoted(out, b);
    return 1;
  }
  utf8proc_int32_t c = 0;
  const size_t n = DecodeNonAscii(rest, c);
  if (n == 0) {
    AppendHexEscape(out, 'x', b, 2);
    return 1;
  }
  if (IsPrintable(c)) {
    out.append(rest.data(), n);
  } else if (c <= 0xFFFF) {
    AppendHexEscape(out, 'u', static_cast<uint32_t>(c), 4);
  } else {
    AppendHexEscape(out, 'U', static_cast<uint32_t>(c), 8);
  }
  return n;
}

/// Appends the quoted form of `text` without its quotes, stopping before the
/// character that would take it past `most` bytes; true when all of it fit.
bool AppendQuotedBody(std::string& out, std::string_view text, size_t most) {
  const size_t start = out.size();
  for (size_t i = 0; i < text.size();) {
    const size_t before = out.size();
    i += AppendQuotedChar(out, text.substr(i));
    if (out.size() - start > most) {
      out.resize(before);
      return false;
    }
  }
  return true;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  AppendQuotedBody(out, text, std::string::npos);
  out += '"';
}

/// Appends `text` as a log value of at most `room` bytes: one that would be
/// longer is cut at a character boundary and ends in kCutMarker.
void AppendCappedValue(std::string& out, std::string_view text, size_t room) {
  const size_t start = out.size();
  if (text.size() <= room) {  // a longer text cannot fit, bare or quoted
    AppendLogValue(out, text);
    if (out.size() - start <= room) return;
    out.resize(start);
  }
  const size_t marker = sizeof kCutMarker - 1;
  if (NeedsQuoting(text.substr(0, room))) {
    out += '"';
    AppendQuotedBody(out, text, room > marker + 2 ? room - marker - 2 : 0);
    out += kCutMarker;
    out += '"';
    return;
  }
  // A bare value is printable UTF-8: cut where no sequence continues.
  size_t keep = room > marker ? room - marker : 0;
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  out.append(text.substr(0, keep));
  out += kCutMarker;
}

/// Whether `fd` can take more bytes within `wait_ms` milliseconds.
bool Writable(int fd, int wait_ms) {
  pollfd p{fd, POLLOUT, 0};
  int ready;
  while ((ready = ::poll(&p, 1, wait_ms)) < 0 && errno == EINTR) {
  }
  return ready == 1 && (p.revents & POLLOUT) != 0;
}

/// Writes `line` to `fd`, finishing short writes; a failed write loses the
/// rest of the line and nothing more.
void WriteAll(int fd, std::string_view line) {
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

/// Writes `line` to standard error, which may be a pipe or a terminal that
/// nobody reads: a line finding it full is dropped, so that a simulator never
/// waits on it. The line goes in pieces small enough never to block once the
/// descriptor is writable; after the first, a piece waits at most
/// kStderrWaitMs, so a line is only cut short when the reader stalls
/// in the middle of it. One lock for all loggers, so that two of them never
/// both count on the same free room.
void WriteToStandardError(std::string_view line) {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  for (size_t done = 0; done < line.size();) {
    if (!Writable(STDERR_FILENO, done == 0 ? 0 : kStderrWaitMs)) return;
    const size_t piece = std::min<size_t>(PIPE_BUF, line.size() - done);
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

Logger::~Logger() {
  if (owns_fd_) ::close(fd_);
}

void Logger::Open(const char* path) {
  // Non-blocking, so that a named pipe without a reader cannot hold the open;
  // anything but a regular file (a pipe, a device) could block the writes,
  // so it counts as a file that cannot be opened.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (owns_fd_) ::close(fd_);
  owns_fd_ = fd >= 0;
  fd_ = fd >= 0 ? fd : 2;
}

void Logger::Error(std::string_view msg, std::string_view error) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  const int32_t offset =
      ::localtime_r(&now.tv_sec, &local) != nullptr ? static_cast<int32_t>(local.tm_gmtoff) : 0;
  const std::string line =
      FormatLogLine(now.tv_sec, static_cast<int32_t>(now.tv_nsec), offset, msg, error);

  std::lock_guard<std::mutex> lock(mu_);
  // A failed write loses the line and nothing more; a short one is finished
  // so that the file never holds a line without its end.
  if (owns_fd_) {
    WriteAll(fd_, line);
  } else {
    WriteToStandardError(line);
  }
}

std::string FormatLogLine(std::time_t seconds, int32_t nanos, int32_t utc_offset_seconds,
                          std::string_view msg, std::string_view error) {
  // Local wall-clock seconds, with any out-of-range nanoseconds carried over.
  int64_t local = static_cast<int64_t>(seconds) + utc_offset_seconds + FloorDiv(nanos, 1000000000);
  const int64_t nanos_in_second = nanos - FloorDiv(nanos, 1000000000) * 1000000000;
  const int64_t days = FloorDiv(local, 86400);
  const int64_t second_of_day = local - days * 86400;
  const Date date = DateFromDays(days);

  std::string out;
  out.reserve(72 + msg.size() + std::min(error.size(), kMaxLogLine));
  out += "time=";
  AppendPadded(out, date.year, 4);
  out += '-';
  AppendPadded(out, date.month, 2);
  out += '-';
  AppendPadded(out, date.day, 2);
  out += 'T';
  AppendPadded(out, second_of_day / 3600, 2);
  out += ':';
  AppendPadded(out, second_of_day / 60 % 60, 2);
  out += ':';
  AppendPadded(out, second_of_day % 60, 2);
  out += '.';
  AppendPadded(out, nanos_in_second / 1000000, 3);
  AppendZone(out, utc_offset_seconds);
  out += " level=ERROR msg=";
  AppendLogValue(out, msg);
  out += " error=";
  // The error text may come from outside (a destination, an answer): it is
  // the one value that is cut to keep the line within kMaxLogLine.
  const size_t room = kMaxLogLine - 1 > out.size() ? kMaxLogLine - 1 - out.size() : 0;
  AppendCappedValue(out, error, room);
  out += '\n';
  return out;
}

void AppendLogValue(std::string& out, std::string_view text) {
  if (NeedsQuoting(text)) {
    AppendQuoted(out, text);
  } else {
    out.append(text);
  }
}

}  // namespace framework
