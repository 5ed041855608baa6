/*
 * Sorts each stamped document of a device by its sequence number and send time, and sums the
 * outcomes per simulator. Add finds or creates the device and simulator entries, lets Place judge
 * the number against that device's state, and records the delay in the simulator's histogram. A
 * device keeps its highest number, its latest send time and a map of missing runs, and a count of
 * missing numbers it no longer keeps. Table adds up each device's missing numbers under the
 * simulator it was first seen with, then prints one row per simulator.
 */
#include "collector/stamps.h"

#include <algorithm>
#include <cstdio>

namespace collector {

namespace {

// kNext and kAfterGap add no word here: the gap count is appended by StampText itself.
const char* OrderWord(Order order) {
  switch (order) {
    case Order::kLate: return " late";
    case Order::kDuplicate: return " duplicate";
    case Order::kRestart: return " restart";
    case Order::kNext:
    case Order::kAfterGap: break;
  }
  return "";
}

std::string Millis(std::chrono::nanoseconds value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", std::chrono::duration<double, std::milli>(value).count());
  return text;
}

}  // namespace

std::string StampText(uint64_t seq, const StampVerdict& verdict) {
  // The delay is printed in whole milliseconds and stays negative when the send time is ahead of
  // arrival.
  std::string text = " seq=" + std::to_string(seq) + " delay=" + std::to_string(verdict.delay.count()) + "ms";
  if (verdict.order == Order::kAfterGap) text += " gap=" + std::to_string(verdict.skipped);
  return text + OrderWord(verdict.order);
}

StampVerdict StampTally::Add(std::string_view simulator, std::string_view device_id, uint64_t seq,
                             std::chrono::system_clock::time_point sent_at,
                             std::chrono::system_clock::time_point arrived) {
  auto it = devices_.find(device_id);
  if (it == devices_.end()) {
    it = devices_.emplace(std::string(device_id), Device{}).first;
    // The simulator is stored only on first sight, so Table counts this device's missing numbers
    // under that first name even if later documents give another.
    it->second.simulator = simulator;
  }
  auto sim = simulators_.find(simulator);
  if (sim == simulators_.end()) sim = simulators_.emplace(std::string(simulator), Figures{}).first;
  Figures& figures = sim->second;

  StampVerdict verdict;
  verdict.order = Place(it->second, seq, sent_at, verdict.skipped);
  // Kept signed for the verdict; the histogram below gets the same span clamped at zero.
  verdict.delay = std::chrono::duration_cast<std::chrono::milliseconds>(arrived - sent_at);
  ++figures.stamped;
  if (verdict.order == Order::kDuplicate) ++figures.duplicates;
  if (verdict.order == Order::kLate) ++figures.late;
  if (verdict.order == Order::kRestart) ++figures.restarts;
  figures.delays.Add(std::max(std::chrono::nanoseconds::zero(), std::chrono::nanoseconds(arrived - sent_at)));
  return verdict;
}

Order StampTally::Place(Device& d, uint64_t seq, std::chrono::system_clock::time_point sent_at,
                        uint64_t& skipped) {
  // Compared before latest_sent is raised. A repeated 1 that is no newer than what came before is
  // therefore judged against the holes, not taken as a restart.
  const bool newest = sent_at > d.latest_sent;
  d.latest_sent = std::max(d.latest_sent, sent_at);
  if (seq == 1 && d.highest >= 1 && newest) {
    // The numbers still missing from the earlier run can no longer come.
    d.forgotten = Missing(d);
    d.holes.clear();
    d.highest = 1;
    return Order::kRestart;
  }
  if (seq > d.highest) {
    // Example: highest 2 and seq 5 give skipped 2 and the hole [3, 4].
    skipped = seq - d.highest - 1;
    if (skipped > 0) {
      d.holes.emplace(d.highest + 1, seq - 1);
      // The map is ordered by first number, so the lowest run is dropped. Its size moves to
      // forgotten, and a later arrival from it is taken as a duplicate.
      if (d.holes.size() > kMaxHoles) {
        d.forgotten += d.holes.begin()->second - d.holes.begin()->first + 1;
        d.holes.erase(d.holes.begin());
      }
    }
    d.highest = seq;
    return skipped > 0 ? Order::kAfterGap : Order::kNext;
  }
  // upper_bound gives the first hole starting after seq. Only the hole before it can contain seq.
  auto hole = d.holes.upper_bound(seq);
  // Below every hole: a number that already arrived. This includes 0 on a new device.
  if (hole == d.holes.begin()) return Order::kDuplicate;
  --hole;
  const auto [first, last] = *hole;
  if (seq > last) return Order::kDuplicate;
  // The hole is split around seq. For example, [3, 4] with seq 3 leaves [4, 4], and [3, 5] with
  // seq 4 leaves [3, 3] and [5, 5].
  d.holes.erase(hole);
  if (first < seq) d.holes.emplace(first, seq - 1);
  if (seq < last) d.holes.emplace(seq + 1, last);
  return Order::kLate;
}

uint64_t StampTally::Missing(const Device& device) {
  uint64_t missing = device.forgotten;
  for (const auto& [first, last] : device.holes) missing += last - first + 1;
  return missing;
}

std::string StampTally::Table() const {
  // No stamped document was added, so there is no header either.
  if (simulators_.empty()) return "";
  std::map<std::string_view, uint64_t> missing;
  for (const auto& [id, device] : devices_) missing[device.simulator] += Missing(device);
  std::string out;
  char line[200];
  std::snprintf(line, sizeof line, "%-20s %10s %8s %10s %8s %8s %12s %12s\n", "stamped", "documents",
                "missing", "duplicate", "late", "restarts", "delay p50", "delay p99");
  out += line;
  for (const auto& [name, f] : simulators_) {
    // Names are cut to 20 characters. operator[] yields 0 for a simulator none of whose devices
    // was first seen under its name.
    std::snprintf(line, sizeof line, "%-20.20s %10llu %8llu %10llu %8llu %8llu %12s %12s\n", name.c_str(),
                  static_cast<unsigned long long>(f.stamped), static_cast<unsigned long long>(missing[name]),
                  static_cast<unsigned long long>(f.duplicates), static_cast<unsigned long long>(f.late),
                  static_cast<unsigned long long>(f.restarts), Millis(f.delays.Quantile(0.5)).c_str(),
                  Millis(f.delays.Quantile(0.99)).c_str());
    out += line;
  }
  return out;
}

}  // namespace collector
