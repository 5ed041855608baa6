#include "framework/json.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace framework {

namespace {

/// Largest magnitude written positionally; at or above it, exponent form.
constexpr double kPositionalLimit = 1e21;
/// Smallest non-zero magnitude written positionally.
constexpr double kPositionalFloor = 1e-6;

/// The shortest round-trip digits of a finite, non-zero magnitude and the
/// decimal exponent of its first digit: value = d.ddd × 10^exponent.
struct Digits {
  char text[24];
  int count = 0;
  int exponent = 0;
};

Digits ShortestDigits(double magnitude) {
  char sci[40];
  auto [end, ec] = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific);
  (void)ec;  // the buffer holds any double
  Digits d;
  const char* p = sci;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') d.text[d.count++] = *p;
  }
  ++p;  // 'e'
  bool negative = *p == '-';
  ++p;  // sign
  int exponent = 0;
  std::from_chars(p, end, exponent);
  d.exponent = negative ? -exponent : exponent;
  return d;
}

/// Writes the digits at their place value: 1234 with exponent 1 is 12.34.
char* LayOutPositional(char* out, const Digits& d) {
  int point = d.exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', -point);
    out += -point;
    std::memcpy(out, d.text, d.count);
    return out + d.count;
  }
  if (point >= d.count) {
    std::memcpy(out, d.text, d.count);
    out += d.count;
    std::memset(out, '0', point - d.count);
    return out + (point - d.count);
  }
  std::memcpy(out, d.text, point);
  out += point;
  *out++ = '.';
  std::memcpy(out, d.text + point, d.count - point);
  return out + (d.count - point);
}

/// Writes d[.ddd]e±x. Only magnitudes of 1e21 and above or below 1e-6 come
/// here, so the plain exponent already has two digits when positive and is
/// a single digit for e-7 to e-9.
char* LayOutExponent(char* out, const Digits& d) {
  *out++ = d.text[0];
  if (d.count > 1) {
    *out++ = '.';
    std::memcpy(out, d.text + 1, d.count - 1);
    out += d.count - 1;
  }
  *out++ = 'e';
  *out++ = d.exponent < 0 ? '-' : '+';
  int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
  return std::to_chars(out, out + 4, magnitude).ptr;
}

constexpr char kHex[] = "0123456789abcdef";

/// Length of the valid UTF-8 sequence starting at s[i], or 0 when the byte
/// there does not begin one (overlong forms, surrogates and values above
/// U+10FFFF are not valid).
size_t ValidSequenceLength(std::string_view s, size_t i) {
  auto byte = [&](size_t k) -> unsigned { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  auto cont = [](unsigned b) { return b >= 0x80 && b <= 0xBF; };
  unsigned b0 = byte(0);
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(byte(1)) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    unsigned b1 = byte(1);
    return b1 >= lo && b1 <= hi && cont(byte(2)) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    unsigned b1 = byte(1);
    return b1 >= lo && b1 <= hi && cont(byte(2)) && cont(byte(3)) ? 4 : 0;
  }
  return 0;
}

/// True for ASCII bytes copied as they are.
bool PlainAscii(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

void AppendAsciiEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(esc, sizeof esc);
    }
  }
}

const char* UnsupportedValue(double x) {
  if (std::isnan(x)) return "json: unsupported value: NaN";
  return x > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf";
}

}  // namespace

bool AppendJsonFloat(std::string& out, double x) {
  if (!std::isfinite(x)) return false;
  if (x == 0) {
    out += std::signbit(x) ? "-0" : "0";
    return true;
  }
  char buf[48];
  char* p = buf;
  if (x < 0) *p++ = '-';
  double magnitude = std::fabs(x);
  Digits d = ShortestDigits(magnitude);
  if (magnitude >= kPositionalFloor && magnitude < kPositionalLimit) {
    p = LayOutPositional(p, d);
  } else {
    p = LayOutExponent(p, d);
  }
  out.append(buf, p - buf);
  return true;
}

void AppendJsonText(std::string& out, std::string_view text) {
  out += '"';
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (PlainAscii(c)) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t len = ValidSequenceLength(text, i);
      bool separator = len == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                       (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8;
      if (len != 0 && !separator) {
        i += len;
        continue;
      }
      out.append(text.data() + run, i - run);
      if (separator) {
        out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        i += 3;
      } else {
        out += "\\ufffd";
        ++i;
      }
      run = i;
      continue;
    }
    out.append(text.data() + run, i - run);
    AppendAsciiEscape(out, c);
    run = ++i;
  }
  out.append(text.data() + run, i - run);
  out += '"';
}

void ObjectWriter::Key(std::string_view key) {
  if (!first_) out_ += ',';
  first_ = false;
  AppendJsonText(out_, key);
  out_ += ':';
}

void ObjectWriter::operator()(std::string_view key, double value) {
  Key(key);
  if (!AppendJsonFloat(out_, value) && error_.empty()) error_ = UnsupportedValue(value);
}

void ObjectWriter::operator()(std::string_view key, int32_t value) {
  Key(key);
  char buf[12];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void ObjectWriter::operator()(std::string_view key, uint64_t value) {
  Key(key);
  char buf[20];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void ObjectWriter::operator()(std::string_view key, bool value) {
  Key(key);
  out_ += value ? "true" : "false";
}

void ObjectWriter::operator()(std::string_view key, const std::string& value) {
  Key(key);
  AppendJsonText(out_, value);
}

void ObjectWriter::operator()(std::string_view key, const std::map<std::string, double>& map) {
  // std::map<std::string> compares keys as unsigned bytes, which is the
  // order the document needs.
  Key(key);
  out_ += '{';
  bool first = true;
  for (const auto& [name, value] : map) {
    if (!first) out_ += ',';
    first = false;
    AppendJsonText(out_, name);
    out_ += ':';
    if (!AppendJsonFloat(out_, value) && error_.empty()) error_ = UnsupportedValue(value);
  }
  out_ += '}';
}

}  // namespace framework
