#pragma once

#include <span>
#include <string>

namespace bench {

/// One simulator as the benchmarks drive it: its target id and a function
/// that draws, completes and encodes one document as the run loop does.
struct Entry {
  const char* target_id;
  std::string (*draw)();
};

/// Every simulator of the catalogue, in registry order.
extern const std::span<const Entry> kCatalogue;

}  // namespace bench
