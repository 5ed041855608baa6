#include "framework/mask.h"

#include <cctype>
#include <optional>
#include <utility>

namespace framework {
namespace {

/// Where the password of the user information in `url` lies, or nothing.
std::optional<std::pair<size_t, size_t>> PasswordSpan(std::string_view url) {
  size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  size_t end = url.find_first_of("?#", start);
  size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::nullopt;
  size_t colon = url.find(':', start);
  if (colon == std::string_view::npos || colon > at) return std::nullopt;
  return std::make_pair(colon + 1, at);
}

/// `text` with %XX sequences decoded, as libcurl reads user information.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

std::string MaskPassword(std::string_view url) {
  auto span = PasswordSpan(url);
  if (!span) return std::string(url);
  return std::string(url.substr(0, span->first)) + "***" + std::string(url.substr(span->second));
}

std::string MaskPasswords(std::string text, std::initializer_list<std::string_view> urls) {
  for (std::string_view url : urls) {
    auto span = PasswordSpan(url);
    if (!span) continue;
    std::string_view password = url.substr(span->first, span->second - span->first);
    ReplaceAll(text, password, "***");
    ReplaceAll(text, PercentDecoded(password), "***");
  }
  return text;
}

}  // namespace framework
