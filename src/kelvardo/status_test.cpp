#include "kelvardo/status.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kelvardo {
namespace {

using namespace std::chrono_literals;
using Clock = framework::SimulatorStats::Clock;

const Clock::time_point kStart{1000s};

/// A running fleet that met every kind of answer and failure, and a
/// simulator that never ran.
std::vector<framework::NamedSnapshot> Figures() {
  framework::SimulatorStats city;
  city.DestinationSet("user:***@127.0.0.1:8100");
  city.RunStarted(500, 1s, kStart);
  for (int i = 0; i < 100; ++i) {
    city.Answered("user:***@127.0.0.1:8100", i < 97 ? 200 : 503, std::chrono::microseconds(800 + i * 10),
                  50us, kStart + 500ms);
  }
  city.Answered("user:***@127.0.0.1:8100", 404, 1500ms, 2ms, kStart + 1500ms);
  city.Failed("user:***@127.0.0.1:8100", framework::FailureKind::kTimeout,
              "Post \"http://user:***@127.0.0.1:8100/v1/data/vq\": timed out\x1b[2J", 3ms,
              kStart + 1500ms);
  city.Dropped(4);
  framework::SimulatorStats lab;
  return {{"researchlab", lab.Snapshot(kStart + 2s)}, {"smartcity", city.Snapshot(kStart + 2s)}};
}

TEST(StatusTest, TableHasOneAlignedRowPerSimulator) {
  const std::string expected =
      "  simulator    state    devices  interval  destination              sent  failed  dropped  "
      "p50     p99     rate\n"
      "  researchlab  stopped  -        -         -                        0     0       0        "
      "-       -       0.0/s\n"
      "  smartcity    running  500      1s        user:***@127.0.0.1:8100  102   1       4        "
      "1.40ms  1.80ms  51.0/s\n";
  EXPECT_EQ(StatusTable(Figures(), false), expected);
  // Colour makes the header bold and leaves the rows alone.
  const std::string coloured = StatusTable(Figures(), true);
  EXPECT_EQ(coloured.substr(0, 4), "\x1b[1m");
  EXPECT_EQ(coloured.substr(coloured.find('\n') - 4), "\x1b[0m" + expected.substr(expected.find('\n')));
}

TEST(StatusTest, DetailShowsEveryFigureAndTheLastErrorWithoutControlCharacters) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  framework::NamedSnapshot city = Figures()[1];
  city.snapshot.last_error_time = std::chrono::system_clock::time_point(1797410000s);
  const std::string expected =
      "smartcity\n"
      "=========\n"
      "  state        running\n"
      "  devices      500\n"
      "  interval     1s\n"
      "  destination  user:***@127.0.0.1:8100\n"
      "  sent         102\n"
      "  answered     101 (2xx 97, 3xx 0, 4xx 1, 5xx 3, other 0)\n"
      "  failed       1 (connect 0, timeout 1, broken 0, request 0)\n"
      "  dropped      4\n"
      "  rate         51.0/s\n"
      "  answer time  p50 1.40ms  p90 1.80ms  p99 1.80ms  max 1.50s\n"
      "  lateness     p50 0.05ms  p90 0.05ms  p99 2.10ms  max 3.00ms\n"
      "  last error   Post \"http://user:***@127.0.0.1:8100/v1/data/vq\": timed out?[2J\n"
      "  error time   2026-12-16 08:33:20 +0000\n";
  EXPECT_EQ(StatusDetail(city, false), expected);

  // A run that changed its destination shows each one.
  city.snapshot.by_destination = {{"a:1", city.snapshot.total}, {"b:2", {}}};
  EXPECT_EQ(StatusDetail(city, false),
            expected +
                "\n"
                "Destinations:\n"
                "=============\n"
                "  destination  sent  failed  p50     p99\n"
                "  a:1          102   1       1.40ms  1.80ms\n"
                "  b:2          0     0       -       -\n");
  EXPECT_NE(StatusDetail(city, true).find("\x1b[31;1mPost \"http"), std::string::npos);
}

TEST(StatusTest, ReportIsTheTableTheDetailOrNotFound) {
  EXPECT_EQ(StatusReport(Figures(), "", false), StatusTable(Figures(), false));
  EXPECT_EQ(StatusReport(Figures(), "researchlab", false), StatusDetail(Figures()[0], false));
  EXPECT_EQ(StatusReport(Figures(), "SmartCity", false), "Generator not found.\n");
}

TEST(StatusTest, DurationsKeepThreeFiguresOrSo) {
  struct Case {
    std::chrono::nanoseconds value;
    const char* shown;
  } cases[] = {{0ns, "0.00ms"}, {812us, "0.81ms"}, {9994us, "9.99ms"}, {12340us, "12.3ms"},
               {999900us, "999.9ms"}, {2500ms, "2.50s"}, {120s, "120.00s"}};
  for (const Case& c : cases) EXPECT_EQ(ShowDuration(c.value), c.shown);
}

}  // namespace
}  // namespace kelvardo
