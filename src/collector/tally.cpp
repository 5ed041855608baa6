/*
 * Counts documents per simulator name for a summary table. Add keeps per row the document and
 * invalid counts, the first and last arrival times and a bit per device number seen. Table prints
 * these with a mean interval. A single flag, set by the first device number above 0, adds a device
 * column to the header and to every row.
 */
#include "collector/tally.h"

#include <cstdio>
#include <string>

namespace collector {

void Tally::Add(std::string_view simulator, bool ok, Clock::time_point at, std::optional<uint32_t> device) {
  std::string_view name = simulator.empty() ? std::string_view("(unnamed)") : simulator;
  auto it = rows_.find(name);
  // first and last both start at the first document's time.
  if (it == rows_.end()) it = rows_.emplace(std::string(name), Row{0, 0, at, at, {}, 0}).first;
  Row& row = it->second;
  ++row.documents;
  if (!ok) ++row.invalid;
  // Overwritten rather than maxed, so the mean interval assumes calls in time order.
  row.last = at;
  if (device) {
    // Grows to device + 1 bits: device 1048575 makes the vector 1048576 long.
    if (row.seen.size() <= *device) row.seen.resize(std::size_t{*device} + 1);
    if (!row.seen[*device]) {
      row.seen[*device] = true;
      ++row.devices;
    }
    // Device 0 is counted in its row but does not turn the column on.
    if (*device > 0) fleets_ = true;
  }
}

std::string Tally::Table() const {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "%-20s %10s %8s %15s%s\n", "simulator", "documents", "invalid",
                "mean interval", fleets_ ? "   devices" : "");
  out += line;
  for (const auto& [name, row] : rows_) {
    char interval[32] = "-";
    if (row.documents > 1) {
      std::chrono::duration<double> span = row.last - row.first;
      // Span over gaps: documents at 0, 1 and 3 s give 3 / 2 = 1.500 s.
      std::snprintf(interval, sizeof interval, "%.3f s", span.count() / double(row.documents - 1));
    }
    char devices[32] = "";
    if (fleets_) {
      // "-" for a row whose senders never checked out.
      std::string count = row.devices > 0 ? std::to_string(row.devices) : "-";
      std::snprintf(devices, sizeof devices, " %9s", count.c_str());
    }
    std::snprintf(line, sizeof line, "%-20.20s %10llu %8llu %15s%s\n", name.c_str(),
                  static_cast<unsigned long long>(row.documents),
                  static_cast<unsigned long long>(row.invalid), interval, devices);
    out += line;
  }
  // Appended after the header, which is always printed.
  if (rows_.empty()) out += "(no documents)\n";
  return out;
}

}  // namespace collector
