#pragma once

#include <string>

namespace bench {

/// One simulator as the benchmarks drive it: its target id and a function
/// that draws, completes and encodes one document as the run loop does.
struct Entry {
  const char* target_id;
  std::string (*draw)();
};

/// The thirteen simulators in registry order.
extern const Entry kCatalogue[13];

}  // namespace bench
