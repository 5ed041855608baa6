#include "framework/metrics.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace framework {
namespace {

using namespace std::chrono_literals;

/// Two simulators with a few deliveries of every kind.
std::vector<NamedSnapshot> Figures() {
  SimulatorStats city;
  city.RunStarted(3, 2s, SimulatorStats::Clock::now());
  city.Answered("127.0.0.1:8100", 200, 800us, 50us, SimulatorStats::Clock::now());
  city.Answered("127.0.0.1:8100", 204, 3ms, 50us, SimulatorStats::Clock::now());
  city.Answered("127.0.0.1:8100", 503, 30ms, 50us, SimulatorStats::Clock::now());
  city.Answered("127.0.0.1:8100", 200, 12s, 50us, SimulatorStats::Clock::now());
  city.Failed("127.0.0.1:8100", FailureKind::kTimeout, "Post \"u\": timed out", 0us,
              SimulatorStats::Clock::now());
  city.Dropped(2);
  SimulatorStats farm;
  return {{"smartcity", city.Snapshot()}, {"smartfarm", farm.Snapshot()}};
}

bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(MetricsTest, ExpositionCarriesCountersAndAnExactHistogramPerSimulator) {
  const std::string text = RenderMetrics(Figures());
  for (const char* line : {
           "# TYPE kelvardo_documents_sent_total counter",
           "kelvardo_documents_sent_total{simulator=\"smartcity\"} 5",
           "kelvardo_documents_sent_total{simulator=\"smartfarm\"} 0",
           "kelvardo_running{simulator=\"smartcity\"} 1",
           "kelvardo_devices{simulator=\"smartcity\"} 3",
           "kelvardo_interval_seconds{simulator=\"smartcity\"} 2",
           "kelvardo_answers_total{simulator=\"smartcity\",class=\"2xx\"} 3",
           "kelvardo_answers_total{simulator=\"smartcity\",class=\"5xx\"} 1",
           "kelvardo_failures_total{simulator=\"smartcity\",kind=\"timeout\"} 1",
           "kelvardo_dropped_ticks_total{simulator=\"smartcity\"} 2",
           "# TYPE kelvardo_answer_time_seconds histogram",
           "kelvardo_answer_time_seconds_bucket{simulator=\"smartcity\",le=\"0.0005\"} 0",
           "kelvardo_answer_time_seconds_bucket{simulator=\"smartcity\",le=\"0.001\"} 1",
           "kelvardo_answer_time_seconds_bucket{simulator=\"smartcity\",le=\"0.005\"} 2",
           "kelvardo_answer_time_seconds_bucket{simulator=\"smartcity\",le=\"0.05\"} 3",
           "kelvardo_answer_time_seconds_bucket{simulator=\"smartcity\",le=\"10\"} 3",
           "kelvardo_answer_time_seconds_bucket{simulator=\"smartcity\",le=\"+Inf\"} 4",
           "kelvardo_answer_time_seconds_sum{simulator=\"smartcity\"} 12.0338",
           "kelvardo_answer_time_seconds_count{simulator=\"smartcity\"} 4",
           "kelvardo_lateness_seconds_count{simulator=\"smartcity\"} 5",
       }) {
    EXPECT_TRUE(HasLine(text, line)) << line << "\nin:\n" << text;
  }
}

TEST(MetricsTest, PromtoolAcceptsTheExposition) {
  if (std::system("command -v promtool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "promtool not installed (Debian package prometheus): exposition not checked";
  }
  const std::string path = testing::TempDir() + "metrics_test.prom";
  std::ofstream(path) << RenderMetrics(Figures());
  const std::string report = testing::TempDir() + "metrics_test.out";
  const int status = std::system(("promtool check metrics < " + path + " > " + report + " 2>&1").c_str());
  std::ifstream in(report);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(said, "");
  std::remove(path.c_str());
  std::remove(report.c_str());
}

TEST(MetricsTest, ListenAddresses) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  } cases[] = {
      {"127.0.0.1:9464", "127.0.0.1", 9464}, {"[::1]:9464", "::1", 9464},
      {"localhost:0", "localhost", 0},       {"127.0.0.1", nullptr, 0},
      {":9464", nullptr, 0},                 {"::1:9464", nullptr, 0},
      {"[::1]9464", nullptr, 0},             {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:-1", nullptr, 0},          {"127.0.0.1:94x", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const std::optional<ListenAddress> got = ParseListenAddress(c.text, &error);
    if (!c.host) {
      EXPECT_FALSE(got);
      EXPECT_EQ(error, std::string("invalid metrics address \"") + c.text +
                           "\", want HOST:PORT or [IPV6]:PORT");
      continue;
    }
    ASSERT_TRUE(got) << error;
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->port, c.port);
  }
}

TEST(MetricsServerTest, ServesMetricsOnlyThereAndOnlyWhereTold) {
  std::string error;
  int renders = 0;
  auto server = MetricsServer::Start(
      "127.0.0.1:0", [&renders] { return "figures " + std::to_string(++renders) + "\n"; }, &error);
  ASSERT_TRUE(server) << error;
  const int port = server->Port();
  {
    httplib::Client client("127.0.0.1", port);
    auto first = client.Get("/metrics");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, "figures 1\n");
    EXPECT_EQ(first->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(client.Get("/metrics")->body, "figures 2\n");  // made afresh for every scrape
    EXPECT_EQ(client.Get("/")->status, 404);
    EXPECT_EQ(client.Post("/metrics", "", "text/plain")->status, 404);
  }
  // The port is taken: a second server is refused with a reason.
  EXPECT_FALSE(MetricsServer::Start("127.0.0.1:" + std::to_string(port), [] { return ""; }, &error));
  EXPECT_EQ(error.rfind("cannot serve metrics on 127.0.0.1:" + std::to_string(port), 0), 0u) << error;
  EXPECT_FALSE(MetricsServer::Start("nowhere", [] { return ""; }, &error));

  server.reset();  // stops listening
  httplib::Client after("127.0.0.1", port);
  after.set_connection_timeout(2s);
  EXPECT_FALSE(after.Get("/metrics"));
}

TEST(MetricsServerTest, StopsAtOnceAfterStartingAndListensOnIpv6Loopback) {
  for (int i = 0; i < 20; ++i) {
    std::string error;
    ASSERT_TRUE(MetricsServer::Start("127.0.0.1:0", [] { return ""; }, &error)) << error;
  }
  std::string error;
  auto server = MetricsServer::Start("[::1]:0", [] { return "v6\n"; }, &error);
  if (!server) GTEST_SKIP() << "no IPv6 loopback here: " << error;
  httplib::Client client("::1", server->Port());
  auto answer = client.Get("/metrics");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "v6\n");
}

}  // namespace
}  // namespace framework
