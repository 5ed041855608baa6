/*
 * Reads lines ending in a line feed from a descriptor through a buffer, and refuses any line
 * longer than kMaxLineBytes without keeping all of it. Each Read first looks for a line feed in
 * the buffer, then reads more in 64 KiB chunks until it finds a line, the end of input or an
 * error.
 */
#include "shell/reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace shell {

ReadResult LineTooLong() {
  return {ReadResult::Kind::kRefused, "input line longer than " + std::to_string(kMaxLineBytes) + " bytes ignored"};
}

ReadResult FdReader::Read(std::string_view /*prompt*/) {
  // Bytes already searched are not searched again after each chunk.
  std::size_t scanned = 0;
  for (;;) {
    std::size_t newline = buffer_.find('\n', scanned);
    if (newline != std::string::npos) {
      // A line of exactly kMaxLineBytes is kept; a longer one is refused, as is the tail of a line
      // whose front was dropped.
      const bool refused = skipping_ || newline > kMaxLineBytes;
      skipping_ = false;
      ReadResult line = refused ? LineTooLong() : ReadResult{ReadResult::Kind::kLine, buffer_.substr(0, newline)};
      buffer_.erase(0, newline + 1);
      return line;
    }
    if (buffer_.size() > kMaxLineBytes) {
      // Too long already: drop what came so far and look only for its end.
      skipping_ = true;
      buffer_.clear();
    }
    if (at_end_) {
      if (skipping_) {
        skipping_ = false;
        buffer_.clear();
        return LineTooLong();
      }
      // A last line without a line feed is returned first; the next call returns kEnd.
      if (buffer_.empty()) return {ReadResult::Kind::kEnd, ""};
      ReadResult line{ReadResult::Kind::kLine, std::move(buffer_)};
      buffer_.clear();
      return line;
    }
    scanned = buffer_.size();
    char chunk[65536];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0) {
      // A read cut short by a signal is retried.
      if (errno == EINTR) continue;
      return {ReadResult::Kind::kError, std::strerror(errno)};
    }
    if (n == 0) {
      at_end_ = true;
    } else {
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace shell
