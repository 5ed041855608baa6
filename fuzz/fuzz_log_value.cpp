// Feeds arbitrary bytes to the log value quoting and, through a whole log
// line, to the line format. Checks that a value is bare only when nothing in
// it needs quoting (DEL alone does not), that a quoted value reads back as exactly the input
// bytes, and that every line is one line with the four keys in order.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "framework/log.h"

namespace {

// Aborting rather than throwing makes the fuzzer keep the input as a crash, and the message on
// stderr names the failed check.
void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_log_value: %s\n", what);
    std::abort();
  }
}

// Encodes a code point in one to four UTF-8 bytes chosen by its range; for example 0xE9 gives 0xC3
// then 0xA9.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Accepts only lowercase hex digits; for example "4f" gives 4·16 + 15 = 79.
uint32_t Hex(std::string_view digits) {
  uint32_t v = 0;
  for (char d : digits) {
    // strchr also finds the string's terminating null, so '\0' has to be refused on its own.
    Require(std::strchr("0123456789abcdef", d) != nullptr && d != '\0', "escape with a bad hex digit");
    v = v * 16 + static_cast<uint32_t>(d <= '9' ? d - '0' : d - 'a' + 10);
  }
  return v;
}

/// Reads back a quoted value (quotes included).
std::string Unquote(std::string_view q) {
  Require(q.size() >= 2 && q.front() == '"' && q.back() == '"', "quoted value not in quotes");
  std::string out;
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    char c = q[i];
    Require(c != '"', "bare double quote inside quotes");
    if (c != '\\') {
      out += c;
      continue;
    }
    // The escape letter at i+1 must come before the closing quote at size−1.
    Require(i + 2 < q.size(), "backslash at the end");
    char e = q[++i];
    size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    if (digits > 0) {
      // The hex digits at i+1 through i+digits must all lie before the closing quote.
      Require(i + digits + 1 < q.size(), "short hex escape");
      uint32_t v = Hex(q.substr(i + 1, digits));
      i += digits;
      if (e == 'x') {
        out += static_cast<char>(v);
      } else {
        AppendUtf8(out, v);
      }
      continue;
    }
    // The two tables are parallel: the escape letter's index in `from` picks the byte in `to`.
    const char* from = "\"\\abfnrtv";
    const char* to = "\"\\\a\b\f\n\r\t\v";
    const char* at = std::strchr(from, e);
    Require(at != nullptr && e != '\0', "unknown escape");
    out += to[at - from];
  }
  return out;
}

// The "k=" prefix is skipped when `value` is taken, so `value` holds only what the encoder
// appended.
void CheckValue(std::string_view in) {
  std::string out = "k=";
  framework::AppendLogValue(out, in);
  std::string_view value(out.data() + 2, out.size() - 2);
  for (unsigned char c : value) Require(c >= 0x20, "raw control byte in a value");
  // An input that itself starts with a quote and comes back unchanged falls through to the bare
  // checks, which fail because it contains '"'.
  if (!value.empty() && value.front() == '"' && value != in) {
    Require(value.find('\x7f') == std::string_view::npos, "raw DEL inside quotes");
    Require(Unquote(value) == in, "quoted value does not read back");
    return;
  }
  Require(value == in, "bare value differs from the input");
  // Control bytes were already refused above, so a bare DEL passes here.
  Require(!in.empty() && in.find_first_of(" =\"") == std::string_view::npos, "bare value needs quotes");
}

// The first eight bytes are the seconds, the next four the nanoseconds, and the rest is the error
// text.
void CheckLine(const uint8_t* data, size_t size) {
  if (size < 12) return;
  int64_t seconds = 0;
  int32_t nanos = 0;
  std::memcpy(&seconds, data, sizeof seconds);
  std::memcpy(&nanos, data + 8, sizeof nanos);
  seconds %= int64_t{1} << 37;  // about ±4000 years around 1970
  // The remainder keeps the sign of seconds; for example −90000 gives an offset of −3600.
  int32_t offset = static_cast<int32_t>(seconds % 86400);  // any offset below a day
  std::string_view error(reinterpret_cast<const char*>(data + 12), size - 12);
  std::string line = framework::FormatLogLine(static_cast<std::time_t>(seconds), nanos, offset,
                                              "Error sending data to VARN:", error);
  Require(line.back() == '\n' && line.find('\n') == line.size() - 1, "not exactly one line");
  Require(line.starts_with("time="), "line does not start with the time");
  size_t level = line.find(" level=ERROR msg=\"Error sending data to VARN:\" error=");
  // The first space must open " level=", so the time value itself holds no space.
  Require(level != std::string::npos && line.find(' ') == level, "keys out of place");
}

}  // namespace

// Both checks see every input; CheckLine returns early on inputs shorter than twelve bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckValue(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckLine(data, size);
  return 0;
}
