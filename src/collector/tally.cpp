#include "collector/tally.h"

#include <cstdio>

namespace collector {

void Tally::Add(std::string_view target_id, bool ok, Clock::time_point at) {
  std::string_view name = target_id.empty() ? std::string_view("(unnamed)") : target_id;
  auto it = rows_.find(name);
  if (it == rows_.end()) it = rows_.emplace(std::string(name), Row{0, 0, at, at}).first;
  Row& row = it->second;
  ++row.documents;
  if (!ok) ++row.invalid;
  row.last = at;
}

std::string Tally::Table() const {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "%-20s %10s %8s %15s\n", "simulator", "documents", "invalid",
                "mean interval");
  out += line;
  for (const auto& [name, row] : rows_) {
    char interval[32] = "-";
    if (row.documents > 1) {
      std::chrono::duration<double> span = row.last - row.first;
      std::snprintf(interval, sizeof interval, "%.3f s", span.count() / double(row.documents - 1));
    }
    std::snprintf(line, sizeof line, "%-20.20s %10llu %8llu %15s\n", name.c_str(),
                  static_cast<unsigned long long>(row.documents),
                  static_cast<unsigned long long>(row.invalid), interval);
    out += line;
  }
  if (rows_.empty()) out += "(no documents)\n";
  return out;
}

}  // namespace collector
