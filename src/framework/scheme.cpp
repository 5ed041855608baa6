/*
 * Splits a destination text at a leading http or https scheme, compared without case, and builds
 * the collector URL from the result; anything else is all host under plain HTTP.
 */
#include "framework/scheme.h"

#include <algorithm>
#include <cctype>

namespace framework {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
           // Only the text is lowered, so each prefix must already be lower case.
           return p == std::tolower(static_cast<unsigned char>(t));
         });
}

}  // namespace

SchemeSplit SplitScheme(std::string_view address) {
  for (std::string_view scheme : {"https", "http"}) {
    std::string prefix = std::string(scheme) + "://";
    if (StartsWithNoCase(address, prefix)) return {std::string(scheme), address.substr(prefix.size()), true};
  }
  return {"http", address, false};
}

std::string CollectorUrlOf(std::string_view address) {
  SchemeSplit split = SplitScheme(address);
  // rest views the caller's address, so it is copied here while that text still lives.
  return split.scheme + "://" + std::string(split.rest) + "/v1/data/vq";
}

}  // namespace framework
