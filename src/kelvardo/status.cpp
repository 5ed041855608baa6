#include "kelvardo/status.h"

#include <cstdio>
#include <ctime>
#include <sstream>

#include "framework/sendloop.h"
#include "shell/colour.h"
#include "shell/help.h"
#include "shell/space.h"

namespace kelvardo {

namespace {

using framework::DeliveryCounts;
using framework::DurationHistogram;
using framework::StatsSnapshot;

std::string Printed(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string Rate(double per_second) { return Printed("%.1f/s", per_second); }

/// The quantile `q`, or "-" before the first value.
std::string Quantile(const DurationHistogram& histogram, double q) {
  return histogram.Count() == 0 ? "-" : ShowDuration(histogram.Quantile(q));
}

std::string Interval(const StatsSnapshot& s) {
  const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(s.interval);
  return s.devices == 0 ? "-" : Printed("%gs", seconds.count());
}

std::string Devices(const StatsSnapshot& s) { return s.devices == 0 ? "-" : std::to_string(s.devices); }

/// `text` with control characters shown as '?', so that a text that came
/// from the network (an error naming a redirect target) cannot drive the
/// terminal; "-" for an empty text.
std::string Shown(const std::string& text) {
  if (text.empty()) return "-";
  std::string shown = text;
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
  }
  return shown;
}

/// "2xx 5, 3xx 0, ..." for the answers and "connect 1, ..." for the failures.
std::string Breakdown(const DeliveryCounts& counts) {
  std::string answers = std::to_string(counts.Answered()) + " (";
  for (std::size_t i = 0; i < framework::kStatusClasses; ++i) {
    if (i > 0) answers += ", ";
    answers += framework::StatusClassName(static_cast<framework::StatusClass>(i));
    answers += ' ' + std::to_string(counts.answers[i]);
  }
  return answers + ")";
}

std::string FailureBreakdown(const DeliveryCounts& counts) {
  std::string failures = std::to_string(counts.Failed()) + " (";
  for (std::size_t i = 0; i < framework::kFailureKinds; ++i) {
    if (i > 0) failures += ", ";
    failures += framework::FailureKindName(static_cast<framework::FailureKind>(i));
    failures += ' ' + std::to_string(counts.failures[i]);
  }
  return failures + ")";
}

/// "p50 1.20ms  p90 ...  max ..." or "-" before the first value.
std::string Spread(const DurationHistogram& histogram) {
  if (histogram.Count() == 0) return "-";
  return "p50 " + ShowDuration(histogram.Quantile(0.5)) + "  p90 " +
         ShowDuration(histogram.Quantile(0.9)) + "  p99 " + ShowDuration(histogram.Quantile(0.99)) +
         "  max " + ShowDuration(histogram.Max());
}

/// Local time with its offset from UTC, as "2026-12-16 08:31:06 +0100".
std::string LocalTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  char buffer[64];
  if (::localtime_r(&seconds, &local) == nullptr ||
      std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S %z", &local) == 0) {
    return "-";
  }
  return buffer;
}

}  // namespace

std::string ShowDuration(std::chrono::nanoseconds value) {
  const double ms = static_cast<double>(value.count()) / 1e6;
  if (ms < 10) return Printed("%.2fms", ms);
  if (ms < 1000) return Printed("%.1fms", ms);
  return Printed("%.2fs", ms / 1000);
}

std::string StatusTable(const std::vector<framework::NamedSnapshot>& simulators, bool colour) {
  std::vector<shell::Row> rows = {{"simulator", "state", "devices", "interval", "destination", "sent",
                                   "failed", "dropped", "p50", "p99", "rate"}};
  for (const framework::NamedSnapshot& simulator : simulators) {
    const StatsSnapshot& s = simulator.snapshot;
    rows.push_back({simulator.simulator, s.running ? "running" : "stopped", Devices(s), Interval(s),
                    Shown(s.destination), std::to_string(s.total.sent),
                    std::to_string(s.total.Failed()), std::to_string(s.dropped),
                    Quantile(s.total.answer_time, 0.5), Quantile(s.total.answer_time, 0.99),
                    Rate(s.rate)});
  }
  std::ostringstream table;
  shell::PrintTable(table, rows, 2);
  std::string text = table.str();
  const std::size_t header_end = text.find('\n');
  return shell::Paint(text.substr(0, header_end), "1", colour) + text.substr(header_end);
}

std::string StatusDetail(const framework::NamedSnapshot& simulator, bool colour) {
  const StatsSnapshot& s = simulator.snapshot;
  std::vector<shell::Row> rows = {
      {"state", s.running ? "running" : "stopped"},
      {"devices", Devices(s)},
      {"interval", Interval(s)},
      {"destination", Shown(s.destination)},
      {"sent", std::to_string(s.total.sent)},
      {"answered", Breakdown(s.total)},
      {"failed", FailureBreakdown(s.total)},
      {"dropped", std::to_string(s.dropped)},
      {"rate", Rate(s.rate)},
      {"answer time", Spread(s.total.answer_time)},
      {"lateness", Spread(s.total.lateness)},
      {"last error", Shown(s.last_error)},
      {"error time", s.last_error_time ? LocalTime(*s.last_error_time) : "-"},
  };
  std::ostringstream out;
  shell::PrintHeadline(out, simulator.simulator, true);
  std::ostringstream table;
  shell::PrintTable(table, rows, 2);
  std::string text = table.str();
  if (colour && !s.last_error.empty()) {
    // The table is laid out first, so the colour cannot shift a column.
    const std::string error(shell::Trim(Shown(s.last_error)));
    const std::size_t at = text.find(error, text.find("  last error  "));
    if (at != std::string::npos) text.replace(at, error.size(), shell::Paint(error, "31;1", true));
  }
  out << text;
  if (!s.by_destination.empty()) {
    out << '\n';
    shell::PrintHeadline(out, "Destinations:", true);
    std::vector<shell::Row> destinations = {{"destination", "sent", "failed", "p50", "p99"}};
    for (const auto& [name, counts] : s.by_destination) {
      destinations.push_back({Shown(name), std::to_string(counts.sent), std::to_string(counts.Failed()),
                              Quantile(counts.answer_time, 0.5), Quantile(counts.answer_time, 0.99)});
    }
    shell::PrintTable(out, destinations, 2);
  }
  return out.str();
}

std::vector<framework::NamedSnapshot> Figures(const Registry& registry) {
  std::vector<framework::NamedSnapshot> figures;
  for (const auto& [name, generator] : registry.generators) {
    framework::SendLoop* const* loop = registry.loops.Find(name);
    figures.push_back({name, loop && *loop ? (*loop)->Stats().Snapshot() : StatsSnapshot{}});
  }
  return figures;
}

std::string StatusReport(const std::vector<framework::NamedSnapshot>& simulators,
                         const std::string& name, bool colour) {
  if (name.empty()) return StatusTable(simulators, colour);
  for (const framework::NamedSnapshot& simulator : simulators) {
    if (simulator.simulator == name) return StatusDetail(simulator, colour);
  }
  return "Generator not found.\n";
}

}  // namespace kelvardo
