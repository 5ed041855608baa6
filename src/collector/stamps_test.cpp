#include "collector/stamps.h"

#include <gtest/gtest.h>

namespace collector {
namespace {

using std::chrono::milliseconds;
using Time = std::chrono::system_clock::time_point;

Time At(int64_t ms) { return Time(milliseconds(1797411600000 + ms)); }

// One device's documents as a collector that drops, repeats and reorders on
// purpose would hand them over: number, send time, arrival time, and what the
// tally must make of each.
TEST(StampTally, DropsDuplicatesReorderingAndRestarts) {
  struct Case {
    uint64_t seq;
    int64_t sent_ms, arrived_ms;
    Order order;
    uint64_t skipped;
  };
  const Case cases[] = {
      {1, 0, 2, Order::kNext, 0},
      {2, 1000, 1003, Order::kNext, 0},
      {5, 4000, 4001, Order::kAfterGap, 2},   // 3 and 4 not (yet) here
      {3, 2000, 4100, Order::kLate, 0},       // held back: 4 is still missing
      {5, 4000, 4200, Order::kDuplicate, 0},  // sent once, arrived twice
      {6, 5000, 5004, Order::kNext, 0},
      {1, 0, 5100, Order::kDuplicate, 0},     // an old copy, not a new run
      {9, 8000, 8002, Order::kAfterGap, 2},   // 7 and 8 lost for good
      {1, 20000, 20001, Order::kRestart, 0},  // the sender started again
      {3, 22000, 22002, Order::kAfterGap, 1},
  };
  StampTally tally;
  for (const Case& c : cases) {
    StampVerdict v = tally.Add("SmartCity", "SmartCity-7", c.seq, At(c.sent_ms), At(c.arrived_ms));
    EXPECT_EQ(v.order, c.order) << "seq " << c.seq << " sent " << c.sent_ms;
    EXPECT_EQ(v.skipped, c.skipped) << "seq " << c.seq << " sent " << c.sent_ms;
    EXPECT_EQ(v.delay, milliseconds(c.arrived_ms - c.sent_ms));
  }
  // Another device's numbers are its own.
  EXPECT_EQ(tally.Add("SmartCity", "SmartCity-8", 1, At(0), At(1)).order, Order::kNext);

  // Missing: 4, 7 and 8 from the first run, 2 from the second.
  const std::string table = tally.Table();
  EXPECT_NE(table.find("SmartCity                    11        4          2        1        1"),
            std::string::npos)
      << table;
}

TEST(StampTally, LinesAndSummary) {
  EXPECT_EQ(StampText(5, {Order::kAfterGap, 2, milliseconds(3)}), " seq=5 delay=3ms gap=2");
  EXPECT_EQ(StampText(4, {Order::kLate, 0, milliseconds(210)}), " seq=4 delay=210ms late");
  EXPECT_EQ(StampText(1, {Order::kNext, 0, milliseconds(-2)}), " seq=1 delay=-2ms");

  StampTally tally;
  EXPECT_EQ(tally.Table(), "");  // no stamped documents: nothing added to the summary
  for (int i = 1; i <= 100; ++i) tally.Add("SmartFarm", "SmartFarm", i, At(i * 1000), At(i * 1000 + i));
  // Delays of 1 to 100 ms, read from buckets 1 ms wide at this size.
  EXPECT_EQ(tally.Table(),
            "stamped               documents  missing  duplicate     late restarts    delay p50    delay p99\n"
            "SmartFarm                   100        0          0        0        0      51.0 ms     100.0 ms\n");
}

TEST(StampTally, RemembersOnlySoManyHoles) {
  StampTally tally;
  uint64_t seq = 1;
  for (std::size_t i = 0; i < StampTally::kMaxHoles + 10; ++i, seq += 2) {
    tally.Add("SmartCity", "SmartCity", seq, At(0), At(0));
  }
  // The oldest holes are forgotten but still counted: the first number
  // missed is now taken as a duplicate, a recent one as late.
  EXPECT_EQ(tally.Add("SmartCity", "SmartCity", 2, At(0), At(0)).order, Order::kDuplicate);
  EXPECT_EQ(tally.Add("SmartCity", "SmartCity", seq - 3, At(0), At(0)).order, Order::kLate);
  EXPECT_NE(tally.Table().find(" " + std::to_string(StampTally::kMaxHoles + 8) + " "), std::string::npos)
      << tally.Table();
}

}  // namespace
}  // namespace collector
