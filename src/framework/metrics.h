#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/stats.h"

namespace framework {

/// One simulator's figures under its registry name.
struct NamedSnapshot {
  std::string simulator;
  StatsSnapshot snapshot;
};

/// The figures of every simulator in the Prometheus text exposition format:
/// counters end in "_total", answer time and lateness are histograms in
/// seconds, every series carries the label simulator="NAME".
std::string RenderMetrics(const std::vector<NamedSnapshot>& simulators);

/// A host and port to listen on, from "HOST:PORT" or "[IPV6]:PORT".
struct ListenAddress {
  std::string host;  // without brackets
  int port = 0;
};

/// The address in `text`, or nullopt with `error` set when it is not one.
std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string* error);

/// A small HTTP server that answers GET /metrics with the text `render`
/// makes at that moment (404 for anything else). It listens only on the
/// address it is given, on threads of its own, until it is destroyed.
class MetricsServer {
 public:
  using Render = std::function<std::string()>;

  /// Listens on `address` ("HOST:PORT", "[::1]:PORT"; port 0 picks a free
  /// one); nullptr and `error` set when the address is bad or taken.
  static std::unique_ptr<MetricsServer> Start(std::string_view address, Render render,
                                              std::string* error);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  /// The port it listens on.
  int Port() const;

 private:
  struct State;
  explicit MetricsServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace framework
