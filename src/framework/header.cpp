/*
 * Checks extra request headers and keeps the list of them. CheckHeader refuses a name that is not
 * an ASCII HTTP token or that equals, in any case, one of the four headers the program writes. It
 * also refuses a value with a control byte other than tab. SetHeader adds, replaces or removes
 * entries by case-insensitive name. Error texts name a header only after it has passed the token
 * check, and never quote its value.
 */
#include "framework/header.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace framework {
namespace {

/// The characters an HTTP token may hold beside letters and digits.
constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";

bool IsToken(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
           const auto u = static_cast<unsigned char>(c);
           // Bytes from 0x80 up are refused before isalnum, whose answer for them depends on the
           // locale.
           return u < 0x80 && (std::isalnum(u) || kTokenMarks.find(c) != std::string_view::npos);
         });
}

// Lengths are compared first, so std::equal never reads past the end of b.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

/// Names of headers the program writes itself: a second copy would make the
/// request say two things, or frame its body wrongly.
constexpr std::array<std::string_view, 4> kOwnHeaders = {"Host", "Content-Type", "Content-Length",
                                                         "Transfer-Encoding"};

}  // namespace

std::optional<std::string> CheckHeader(std::string_view name, std::string_view value) {
  if (!IsToken(name)) {
    return "a header name is one word of letters, digits and !#$%&'*+-.^_`|~";
  }
  for (std::string_view own : kOwnHeaders) {
    if (SameName(name, own)) return "the header " + std::string(own) + " is set by the program itself";
  }
  const bool control = std::any_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Refusing CR, LF and the other control bytes keeps a value from ending its header line or
    // starting another; DEL is refused as well.
    return (u < 0x20 && c != '\t') || u == 0x7f;
  });
  if (control) return "the value of " + std::string(name) + " holds a line break or another control character";
  return std::nullopt;
}

void SetHeader(ExtraHeaders& headers, std::string_view name, std::string_view value) {
  auto same = [&](const ExtraHeader& h) { return SameName(h.name, name); };
  auto it = std::find_if(headers.begin(), headers.end(), same);
  // Replacing keeps the entry's position but takes the new spelling of the name; an empty value
  // erases the match, or does nothing when there is none.
  if (value.empty()) {
    if (it != headers.end()) headers.erase(it);
  } else if (it != headers.end()) {
    *it = ExtraHeader{std::string(name), std::string(value)};
  } else {
    headers.push_back(ExtraHeader{std::string(name), std::string(value)});
  }
}

}  // namespace framework
