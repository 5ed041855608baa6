#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "framework/metrics.h"
#include "kelvardo/registry.h"

namespace kelvardo {

/// The figures of every simulator in registry order. Safe from any thread:
/// it reads only what start-up filed and the simulators' own figures.
std::vector<framework::NamedSnapshot> Figures(const Registry& registry);

/// The status table: a header line, then one aligned row per simulator with
/// its state, devices, interval, destination, deliveries sent, failed,
/// dropped ticks, answer time p50 and p99 and the rate. With `colour` the
/// header line is bold.
std::string StatusTable(const std::vector<framework::NamedSnapshot>& simulators, bool colour);

/// Every figure of one simulator under its name: run data, answers by class,
/// failures by kind, answer time and lateness, the last error and its local
/// time, and the figures per destination when there was more than one. With
/// `colour` the last error text is shown in the error colour.
std::string StatusDetail(const framework::NamedSnapshot& simulator, bool colour);

/// What `status [NAME]` prints: the table for an empty `name`, else the
/// detail of that simulator, or "Generator not found." when there is none.
std::string StatusReport(const std::vector<framework::NamedSnapshot>& simulators,
                         const std::string& name, bool colour);

/// A duration for the operator: "0.81ms", "12.3ms", "2.50s".
std::string ShowDuration(std::chrono::nanoseconds value);

}  // namespace kelvardo
