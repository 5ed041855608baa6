#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/generator.h"
#include "framework/sendloop.h"

namespace kelvardo {

/// A small map that keeps its entries in the order they were added, so that
/// listings come out in registry order.
template <class V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;

  V* Find(std::string_view key) {
    for (Entry& entry : entries_) {
      if (entry.first == key) return &entry.second;
    }
    return nullptr;
  }
  const V* Find(std::string_view key) const { return const_cast<OrderedMap*>(this)->Find(key); }

  /// The value under `key`, added at the end when missing.
  V& operator[](const std::string& key) {
    if (V* value = Find(key)) return *value;
    entries_.emplace_back(key, V{});
    return entries_.back().second;
  }

  std::size_t size() const { return entries_.size(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

/// The simulators by registry name, and whether the shell considers each one
/// started. Both maps hold the same names; only start and stop change a flag.
struct Registry {
  OrderedMap<std::unique_ptr<framework::DataGenerator>> generators;
  OrderedMap<bool> running;
  /// Each simulator's run loop (devices, figures); null for a simulator that
  /// has none (the fakes of tests).
  OrderedMap<framework::SendLoop*> loops;

  /// Files a simulator under `name`, stopped. A simulator with a run loop
  /// (a `loop()` accessor) learns its registry position from the filing
  /// order, 1 for the first.
  template <class Simulator>
  void Add(const std::string& name, std::unique_ptr<Simulator> simulator) {
    framework::SendLoop* loop = nullptr;
    if constexpr (requires { simulator->loop(); }) {
      loop = &simulator->loop();
      loop->SetPosition(static_cast<int>(generators.size()) + 1);
    }
    generators[name] = std::move(simulator);
    running[name] = false;
    loops[name] = loop;
  }
};

/// Constructs the thirteen simulators in registry order (each opens its log
/// file) and files them.
void FileSimulators(Registry& registry);

}  // namespace kelvardo
