#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

/// A header line a simulator adds to each of its requests, such as a bearer
/// token or an API key. The value is a secret: it goes into requests and
/// nowhere else, so nothing that shows, logs or records prints it.
struct ExtraHeader {
  std::string name;
  std::string value;

  bool operator==(const ExtraHeader&) const = default;
};
using ExtraHeaders = std::vector<ExtraHeader>;

/// Why `name: value` cannot be sent, in one line that never holds the
/// value, or nothing when it can: the name must be an HTTP token and not one
/// the program sets itself (Host, Content-Type, Content-Length,
/// Transfer-Encoding); the value may hold no control character but tab,
/// so it can neither end the line nor add one.
std::optional<std::string> CheckHeader(std::string_view name, std::string_view value);

/// Sets `name` (any case) to `value` in `headers`, replacing an earlier value
/// of that name; an empty value removes it. Names must have passed CheckHeader.
void SetHeader(ExtraHeaders& headers, std::string_view name, std::string_view value);

}  // namespace framework
