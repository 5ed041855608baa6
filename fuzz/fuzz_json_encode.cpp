// Feeds arbitrary bytes to the JSON text encoder and the first eight of them,
// read as a double, to the number encoder. Checks that every text comes out
// as a JSON string that reads back as the input (invalid UTF-8 bytes turned
// into U+FFFD one by one) with none of the characters that must be escaped,
// and that every finite number reads back as exactly the same double.

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <utf8proc.h>

#include "framework/json.h"

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_json_encode: %s\n", what);
    std::abort();
  }
}

/// The text a JSON reader should get back: valid UTF-8 copied, every other
/// byte replaced by U+FFFD.
std::string Expected(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    utf8proc_int32_t c = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(in.data() + i),
                              static_cast<utf8proc_ssize_t>(in.size() - i), &c);
    if (n <= 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(in.data() + i, static_cast<size_t>(n));
      i += static_cast<size_t>(n);
    }
  }
  return out;
}

void CheckText(std::string_view in) {
  std::string out = "x";  // the encoder appends; what was there must stay
  framework::AppendJsonText(out, in);
  Require(out.size() >= 3 && out[0] == 'x' && out[1] == '"' && out.back() == '"', "not a quoted text");
  std::string_view body(out.data() + 1, out.size() - 1);
  for (unsigned char c : body) {
    Require(c >= 0x20 && c != '<' && c != '>' && c != '&', "unescaped control or HTML character");
  }
  Require(body.find("\xE2\x80\xA8") == std::string_view::npos &&
              body.find("\xE2\x80\xA9") == std::string_view::npos,
          "unescaped line or paragraph separator");
  nlohmann::json parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  Require(parsed.is_string(), "output is not a JSON string");
  Require(parsed.get<std::string>() == Expected(in), "text does not read back");
}

void CheckFloat(const uint8_t* data, size_t size) {
  if (size < sizeof(double)) return;
  double x = 0;
  std::memcpy(&x, data, sizeof x);
  std::string out = "x";
  bool ok = framework::AppendJsonFloat(out, x);
  if (!std::isfinite(x)) {
    Require(!ok && out == "x", "non-finite value encoded");
    return;
  }
  Require(ok && out.size() > 1 && out[0] == 'x', "finite value refused");
  std::string text = out.substr(1);
  for (char c : text) {
    Require((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e', "stray character");
  }
  Require(text.find("e-0") == std::string::npos, "exponent with a leading zero");
  double back = std::strtod(text.c_str(), nullptr);
  Require(std::memcmp(&back, &x, sizeof x) == 0, "number does not read back exactly");
  double a = std::fabs(x);
  bool positional = a == 0 || (a >= 1e-6 && a < 1e21);
  Require(positional == (text.find('e') == std::string::npos), "wrong notation for magnitude");
  Require(nlohmann::json::accept(text), "number is not JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckText(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckFloat(data, size);
  return 0;
}
