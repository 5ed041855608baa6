#pragma once

#include <string>
#include <string_view>

namespace framework {

/// A destination text taken apart: the scheme it was written with ("http"
/// or "https", in lower case; "http" when none was written) and the text
/// after it (host[:port], perhaps with user information).
struct SchemeSplit {
  std::string scheme;
  std::string_view rest;
  /// Whether the text began with a scheme.
  bool written = false;
};

/// Splits `address` at a leading "http://" or "https://" (in any case).
/// Any other text, "ftp://host" included, is all host: it stays as it is
/// and goes over plain HTTP, as an address without a scheme always has.
SchemeSplit SplitScheme(std::string_view address);

/// The collector URL of a destination text: "<scheme>://<rest>/v1/data/vq".
std::string CollectorUrlOf(std::string_view address);

}  // namespace framework
