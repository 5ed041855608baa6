/*
 * Starts a real collector on an ephemeral loopback port and talks to it with an httplib client,
 * checking the replies, the printed lines, the arrivals stream and the summary. Running owns the
 * collector, its two output streams and the serving thread; Finish must come before the streams
 * are read, since Stop followed by joining the serving thread is what ensures every queued
 * document has been checked. Bodies are built by text substitution on the same compact sample city
 * document the document checks use.
 */
#include "collector/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "collector/document.h"
#include "framework/identity.h"
#include "framework/timestamp.h"

namespace collector {
namespace {

constexpr const char* kCity =
    R"({"context":{"target_id":"SmartCity","target_ip":"192.168.86.10"},)"
    R"("data":{"trafficFlow":734,"parkingAvailability":58,"streetLightStatus":"Off",)"
    R"("airQualityIndex":131.86754223350917,"publicSafetyAlerts":3}})";

/// A collector on an ephemeral loopback port, serving on its own thread.
struct Running {
  std::ostringstream lines;
  std::ostringstream arrivals;
  // Members are initialized in declaration order, so both streams exist before the server, and the
  // serving thread starts only after Bind has returned a port.
  Server server{lines, &arrivals};
  int port = server.Bind("127.0.0.1", 0);
  std::thread serving{[this] { server.Serve(); }};

  /// Stops serving and waits until every document has been checked.
  void Finish() {
    server.Stop();
    serving.join();
  }
  ~Running() {
    // Finishes a collector whose test ended early through a failed ASSERT.
    if (serving.joinable()) Finish();
  }
};

TEST(Server, AnswersEachRequestAndKeepsServing) {
  Running collector;
  ASSERT_GT(collector.port, 0);
  httplib::Client client("127.0.0.1", collector.port);
  struct Case {
    const char* what;
    const char* method;
    const char* path;
    std::string body;
    int status;
  };
  // An invalid document still gets 204 because checking happens later; the last case shows the
  // server still serves after the refusals.
  const Case cases[] = {
      {"a document", "POST", "/v1/data/vq", kCity, 204},
      {"an invalid document", "POST", "/v1/data/vq", "not json", 204},
      {"another path", "POST", "/v1/data", kCity, 404},
      {"a read of the ingest path", "GET", "/v1/data/vq", "", 405},
      {"a replacement of it", "PUT", "/v1/data/vq", kCity, 405},
      {"a body above 1 MiB", "POST", "/v1/data/vq", std::string(kMaxBody + 1, 'x'), 413},
      {"a document after all that", "POST", "/v1/data/vq", kCity, 204},
  };
  for (const Case& c : cases) {
    httplib::Result result = std::string(c.method) == "GET"   ? client.Get(c.path)
                             : std::string(c.method) == "PUT" ? client.Put(c.path, c.body, "application/json")
                                                              : client.Post(c.path, c.body, "application/json");
    ASSERT_TRUE(result) << c.what << ": " << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status) << c.what;
    if (c.status == 405) {
      EXPECT_EQ(result->get_header_value("Allow"), "POST") << c.what;
    }
  }
  collector.Finish();

  std::string lines = collector.lines.str();
  // Only the three POSTs that reached the handler produce lines; the 404, 405 and 413 replies
  // never queue anything.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
  EXPECT_NE(lines.find(" SmartCity " + std::to_string(std::string(kCity).size()) + " bytes ok\n"),
            std::string::npos)
      << lines;
  // "not json" is 8 bytes and names no target, printed as "-".
  EXPECT_NE(lines.find(" - 8 bytes not a JSON object\n"), std::string::npos) << lines;

  std::istringstream arrivals(collector.arrivals.str());
  long long nanos = 0;
  std::string target, verdict;
  std::size_t bytes = 0;
  ASSERT_TRUE(arrivals >> nanos >> target >> bytes >> verdict);
  EXPECT_GT(nanos, 0);
  EXPECT_EQ(target, "SmartCity");
  EXPECT_EQ(verdict, "ok");

  std::string summary = collector.server.Summary();
  // The two city documents form one row with no invalid ones; the unreadable body forms a row of
  // its own, with one document that is invalid.
  EXPECT_NE(summary.find("SmartCity                     2        0"), std::string::npos) << summary;
  EXPECT_NE(summary.find("(unnamed)                     1        1"), std::string::npos) << summary;
}

TEST(Server, ChecksAFleetAndCountsItsDevices) {
  Running collector;
  ASSERT_GT(collector.port, 0);
  httplib::Client client("127.0.0.1", collector.port);
  const int kDevices = 200;
  // The smart city is seventh in registry order.
  auto as_device = [](uint32_t n, uint32_t address_of) {
    std::string body = kCity;
    const framework::Identity city{"SmartCity", "192.168.86.10"};
    body.replace(body.find("SmartCity"), 9, framework::FleetDeviceIdentity(city, 7, n).TargetID);
    body.replace(body.find("192.168.86.10"), 13, framework::FleetDeviceIdentity(city, 7, address_of).TargetIP);
    return body;
  };
  for (uint32_t n = 1; n <= kDevices; ++n) {
    httplib::Result result = client.Post("/v1/data/vq", as_device(n, n), "application/json");
    ASSERT_TRUE(result) << n << ": " << httplib::to_string(result.error());
  }
  // Device 201 sends device 1's address, so its document must be invalid.
  ASSERT_TRUE(client.Post("/v1/data/vq", as_device(kDevices + 1, 1), "application/json"));
  collector.Finish();

  std::string lines = collector.lines.str();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), kDevices + 1);
  std::size_t ok = 0;
  for (std::size_t at = lines.find(" ok\n"); at != std::string::npos; at = lines.find(" ok\n", at + 1)) ++ok;
  EXPECT_EQ(ok, std::size_t{kDevices}) << lines;
  EXPECT_NE(lines.find(" SmartCity-17 "), std::string::npos);
  EXPECT_NE(lines.find(" SmartCity-201 "), std::string::npos);

  // One row for the simulator; the device with another's address is invalid and not counted.
  std::istringstream summary(collector.server.Summary());
  std::string header, row;
  ASSERT_TRUE(std::getline(summary, header) && std::getline(summary, row));
  // A row reads name, documents, invalid, interval as a value and a unit, then the device count,
  // which is 200 because the invalid document's device is not counted.
  EXPECT_NE(header.find(" devices"), std::string::npos) << header;
  std::istringstream fields(row);
  std::string name, interval, unit, devices;
  int documents = 0, invalid = 0;
  fields >> name >> documents >> invalid >> interval >> unit >> devices;
  EXPECT_EQ(name, "SmartCity");
  EXPECT_EQ(documents, kDevices + 1);
  EXPECT_EQ(invalid, 1);
  EXPECT_EQ(devices, std::to_string(kDevices)) << row;
  EXPECT_FALSE(std::getline(summary, row)) << row;
}

// A sender's stamped documents arrive with one dropped, one late and one
// twice: each line says so, and the summary gains a table of stamps.
TEST(Server, ChecksStampsPerDevice) {
  Running collector;
  ASSERT_GT(collector.port, 0);
  httplib::Client client("127.0.0.1", collector.port);
  const auto sent = std::chrono::system_clock::now() - std::chrono::milliseconds(100);
  // Each body carries its seq and a sent_at that moves by one second per seq, inserted right after
  // the sample address.
  auto stamped = [&](uint64_t seq) {
    std::string body = kCity;
    const std::string stamp = "\",\"seq\":" + std::to_string(seq) + ",\"sent_at\":\"" +
                              framework::UtcMillis(sent + std::chrono::seconds(seq));
    body.insert(body.find("192.168.86.10") + 13, stamp);  // the address's closing quote ends it
    return body;
  };
  // Sent 1, 3, 2, 3, 5: 3 after 1 shows gap=1 for the missing 2, 2 then arrives late, the second 3
  // is a duplicate and 5 shows gap=1 for 4; the summary counts one missing, as 2 did arrive, one
  // duplicate and one late.
  for (uint64_t seq : {1, 3, 2, 3, 5}) {
    ASSERT_TRUE(client.Post("/v1/data/vq", stamped(seq), "application/json")) << seq;
  }
  collector.Finish();

  std::istringstream lines(collector.lines.str());
  const char* expected[] = {" ok seq=1 delay=", " ok seq=3 delay=", " ok seq=2 delay=", " ok seq=3 delay=",
                            " ok seq=5 delay="};
  const char* order[] = {"ms\n", "ms gap=1\n", "ms late\n", "ms duplicate\n", "ms gap=1\n"};
  for (int i = 0; i < 5; ++i) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    line += '\n';
    EXPECT_NE(line.find(expected[i]), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - std::strlen(order[i])), order[i]) << line;
  }
  const std::string summary = collector.server.Summary();
  EXPECT_NE(summary.find("\nstamped               documents  missing  duplicate     late restarts"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("\nSmartCity                     5        1          1        1        0"),
            std::string::npos)
      << summary;
}

TEST(Server, StopsEvenBeforeServing) {
  std::ostringstream lines;
  Server server(lines);
  ASSERT_GT(server.Bind("127.0.0.1", 0), 0);
  server.Stop();
  // With Stop already asked, Serve returns at once and nothing is written.
  server.Serve();  // returns at once
  EXPECT_EQ(lines.str(), "");
}

TEST(FormatLine, ShowsTimeTargetBytesAndVerdict) {
  // Only the millisecond part is asserted, as the date and time before it depend on the local time
  // zone.
  auto at = std::chrono::system_clock::from_time_t(0) + std::chrono::milliseconds(42);
  std::string line = FormatLine(at, "SolarFarm", 180, "");
  EXPECT_NE(line.find(".042 SolarFarm 180 bytes ok"), std::string::npos) << line;
  EXPECT_NE(FormatLine(at, "", 5, "empty body").find(" - 5 bytes empty body"), std::string::npos);
}

}  // namespace
}  // namespace collector
