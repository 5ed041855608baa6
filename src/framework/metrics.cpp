#include "framework/metrics.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>

namespace framework {

namespace {

using std::chrono::microseconds;

/// The upper bounds of the exported histogram buckets, in seconds: the
/// 1-2.5-5 series, every one an edge of DurationHistogram, so the counts are exact.
struct Edge {
  const char* label;
  microseconds bound;
};
constexpr Edge kEdges[] = {
    {"0.0001", microseconds(100)},     {"0.00025", microseconds(250)},
    {"0.0005", microseconds(500)},     {"0.001", microseconds(1000)},
    {"0.0025", microseconds(2500)},    {"0.005", microseconds(5000)},
    {"0.01", microseconds(10000)},     {"0.025", microseconds(25000)},
    {"0.05", microseconds(50000)},     {"0.1", microseconds(100000)},
    {"0.25", microseconds(250000)},    {"0.5", microseconds(500000)},
    {"1", microseconds(1000000)},      {"2.5", microseconds(2500000)},
    {"5", microseconds(5000000)},      {"10", microseconds(10000000)},
};

/// A label value with backslash, double quote and line feed escaped.
std::string LabelValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Number(double value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string Seconds(std::chrono::nanoseconds value) {
  return Number(static_cast<double>(value.count()) / 1e9);
}

/// Writes the metric families of the exposition, one family at a time.
class Exposition {
 public:
  explicit Exposition(const std::vector<NamedSnapshot>& simulators) : simulators_(simulators) {}

  void Family(std::string_view name, std::string_view type, std::string_view help) {
    out_ += "# HELP ";
    out_ += name;
    out_ += ' ';
    out_ += help;
    out_ += "\n# TYPE ";
    out_ += name;
    out_ += ' ';
    out_ += type;
    out_ += '\n';
  }

  /// One sample: `name`{simulator="...",`extra`} `value`.
  void Sample(std::string_view name, const NamedSnapshot& simulator, std::string_view extra,
              std::string_view value) {
    out_ += name;
    out_ += "{simulator=\"";
    out_ += LabelValue(simulator.simulator);
    out_ += '"';
    if (!extra.empty()) {
      out_ += ',';
      out_ += extra;
    }
    out_ += "} ";
    out_ += value;
    out_ += '\n';
  }

  /// A family with one sample per simulator.
  template <class Value>
  void PerSimulator(std::string_view name, std::string_view type, std::string_view help, Value value) {
    Family(name, type, help);
    for (const NamedSnapshot& simulator : simulators_) {
      Sample(name, simulator, "", value(simulator.snapshot));
    }
  }

  /// A histogram family built from one DurationHistogram per simulator.
  template <class Pick>
  void Histogram(std::string_view name, std::string_view help, Pick pick) {
    Family(name, "histogram", help);
    const std::string bucket = std::string(name) + "_bucket";
    for (const NamedSnapshot& simulator : simulators_) {
      const DurationHistogram& histogram = pick(simulator.snapshot);
      for (const Edge& edge : kEdges) {
        Sample(bucket, simulator, std::string("le=\"") + edge.label + '"',
               std::to_string(histogram.CountBelow(edge.bound)));
      }
      Sample(bucket, simulator, "le=\"+Inf\"", std::to_string(histogram.Count()));
      Sample(std::string(name) + "_sum", simulator, "", Seconds(histogram.Sum()));
      Sample(std::string(name) + "_count", simulator, "", std::to_string(histogram.Count()));
    }
  }

  std::string Take() { return std::move(out_); }

 private:
  const std::vector<NamedSnapshot>& simulators_;
  std::string out_;
};

}  // namespace

std::string RenderMetrics(const std::vector<NamedSnapshot>& simulators) {
  Exposition out(simulators);
  out.PerSimulator("kelvardo_running", "gauge", "Whether the simulator is running (1) or stopped (0).",
                   [](const StatsSnapshot& s) { return std::string(s.running ? "1" : "0"); });
  out.PerSimulator("kelvardo_devices", "gauge", "Devices of the current or last run.",
                   [](const StatsSnapshot& s) { return std::to_string(s.devices); });
  out.PerSimulator("kelvardo_interval_seconds", "gauge", "Send interval of the current or last run.",
                   [](const StatsSnapshot& s) { return Seconds(s.interval); });
  out.PerSimulator("kelvardo_documents_sent_total", "counter",
                   "Deliveries that ended, answered or failed.",
                   [](const StatsSnapshot& s) { return std::to_string(s.total.sent); });

  out.Family("kelvardo_answers_total", "counter", "Answers from the collector by status class.");
  for (const NamedSnapshot& simulator : simulators) {
    for (std::size_t i = 0; i < kStatusClasses; ++i) {
      const std::string label(StatusClassName(static_cast<StatusClass>(i)));
      out.Sample("kelvardo_answers_total", simulator, "class=\"" + label + '"',
                 std::to_string(simulator.snapshot.total.answers[i]));
    }
  }
  out.Family("kelvardo_failures_total", "counter", "Deliveries that obtained no answer, by kind.");
  for (const NamedSnapshot& simulator : simulators) {
    for (std::size_t i = 0; i < kFailureKinds; ++i) {
      const std::string label(FailureKindName(static_cast<FailureKind>(i)));
      out.Sample("kelvardo_failures_total", simulator, "kind=\"" + label + '"',
                 std::to_string(simulator.snapshot.total.failures[i]));
    }
  }
  out.PerSimulator("kelvardo_dropped_ticks_total", "counter",
                   "Ticks not sent because the device's delivery was still in flight.",
                   [](const StatsSnapshot& s) { return std::to_string(s.dropped); });
  out.Histogram("kelvardo_answer_time_seconds",
                "Time from the request handed to the client until the answer's end.",
                [](const StatsSnapshot& s) -> const DurationHistogram& { return s.total.answer_time; });
  out.Histogram("kelvardo_lateness_seconds", "How long after its grid point each send began.",
                [](const StatsSnapshot& s) -> const DurationHistogram& { return s.total.lateness; });
  return out.Take();
}

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string* error) {
  ListenAddress address;
  std::string_view port;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close != std::string_view::npos && text.substr(close + 1).starts_with(':')) {
      address.host = std::string(text.substr(1, close - 1));
      port = text.substr(close + 2);
    }
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    address.host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
  }
  const bool host_ok =
      !address.host.empty() && (text.starts_with('[') || address.host.find(':') == std::string::npos);
  auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), address.port);
  if (!host_ok || port.empty() || failure != std::errc() || end != port.data() + port.size() ||
      address.port < 0 || address.port > 65535) {
    *error = "invalid metrics address \"" + std::string(text) + "\", want HOST:PORT or [IPV6]:PORT";
    return std::nullopt;
  }
  return address;
}

struct MetricsServer::State {
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> ended{false};
  int port = 0;
};

std::unique_ptr<MetricsServer> MetricsServer::Start(std::string_view address, Render render,
                                                    std::string* error) {
  std::optional<ListenAddress> where = ParseListenAddress(address, error);
  if (!where) return nullptr;
  auto state = std::make_unique<State>();
  httplib::Server& server = state->server;
  // A scrape at a time is the load; two workers let a second client in
  // while a scraper holds its connection open.
  server.new_task_queue = [] { return new httplib::ThreadPool(2); };
  // The library's default also sets SO_REUSEPORT, which would let a second
  // process share the port and answer every other scrape: address reuse only.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.Get("/metrics", [render](const httplib::Request&, httplib::Response& response) {
    response.set_content(render(), "text/plain; version=0.0.4; charset=utf-8");
  });
  errno = 0;
  if (where->port == 0) {
    state->port = server.bind_to_any_port(where->host);
  } else if (server.bind_to_port(where->host, where->port)) {
    state->port = where->port;
  } else {
    state->port = -1;
  }
  if (state->port <= 0) {
    const int cause = errno;
    *error = "cannot serve metrics on " + std::string(address);
    if (cause != 0) *error += std::string(": ") + std::strerror(cause);
    return nullptr;
  }
  State* raw = state.get();
  state->thread = std::thread([raw] {
    raw->server.listen_after_bind();
    raw->ended = true;
  });
  return std::unique_ptr<MetricsServer>(new MetricsServer(std::move(state)));
}

MetricsServer::MetricsServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

MetricsServer::~MetricsServer() {
  // stop() has no effect until the listening loop has begun: ask until it ends.
  while (!state_->ended) {
    state_->server.stop();
    if (!state_->ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  state_->thread.join();
}

int MetricsServer::Port() const { return state_->port; }

}  // namespace framework
