#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "framework/generator.h"
#include "framework/json.h"

namespace kelvardo {

/// One simulator of the catalogue (src/simulators.txt), as the tests and
/// benchmarks that go through every simulator reach it.
struct CatalogueEntry {
  /// Registry name: folder, namespace, log file stem and the name operators type.
  const char* name;
  /// Class name, which is also the target id its documents carry.
  const char* target_id;
  /// Draws, completes and encodes one document as the simulator's run loop does.
  framework::Encoded (*draw)();
  /// Opens the simulator's log file in the working directory and makes it.
  std::unique_ptr<framework::DataGenerator> (*make)();
};

/// Every simulator, in registry order.
std::span<const CatalogueEntry> Catalogue();

/// The simulator with registry name `name`, or nullptr.
const CatalogueEntry* FindInCatalogue(std::string_view name);

}  // namespace kelvardo
