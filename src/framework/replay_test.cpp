/*
 * Checks how recordings are read and replayed: lines come back sorted by send time and broken
 * lines are counted as skipped, each attempt's due time scales with round and speed, speeds are
 * validated, attempts go to their own or an overriding destination, and a looping replay runs
 * until stopped.
 */
#include "framework/replay.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace framework {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Builds an attempt sent `ms` after one fixed base instant, so each test sets send times by offset
// alone; its document names the device.
Attempt At(int64_t ms, std::string device) {
  Attempt a;
  a.time = std::chrono::system_clock::time_point(milliseconds(1797411600000 + ms));
  a.simulator = "smartcity";
  a.device = std::move(device);
  a.destination = "127.0.0.1:8100";
  a.document = "{\"n\":\"" + a.device + "\"}";
  a.status = 204;
  return a;
}

TEST(ReadRecording, OrdersBySendTimeAndSkipsBrokenLines) {
  // Lines are appended as attempts end: a slow one lands after a later one.
  const std::string slow = RecordLine(At(0, "slow"));
  // Each RecordLine ends its own line, so the extra break after slow leaves a blank line; with 3
  // read and 2 skipped, only the stray text and the cut tail are counted.
  std::string text = RecordLine(At(1000, "b")) + slow + "\n" + "not a record\n" +
                     RecordLine(At(1000, "c")) + slow.substr(0, 40);  // cut by a full disk
  std::istringstream in(text);
  Recording r = ReadRecording(in);
  ASSERT_EQ(r.attempts.size(), 3u);
  EXPECT_EQ(r.attempts[0].device, "slow");
  EXPECT_EQ(r.attempts[1].device, "b");  // equal times keep their order
  EXPECT_EQ(r.attempts[2].device, "c");
  EXPECT_EQ(r.skipped, 2u);
}

TEST(Replay, SpeedAndRounds) {
  Recording r;
  for (int64_t ms : {0, 1000, 1500, 3000}) r.attempts.push_back(At(ms, "d"));
  struct Case {
    std::size_t index;
    uint64_t round;
    double speed;
    int64_t due_ms;
  };
  // A round lasts 3 s plus the mean spacing of 1 s.
  const Case cases[] = {{0, 0, 1, 0},    {2, 0, 1, 1500}, {3, 0, 1, 3000}, {2, 0, 2, 750},
                        {3, 0, 0.5, 6000}, {0, 1, 1, 4000}, {1, 2, 1, 9000}, {1, 1, 4, 1250}};
  // Due is (round·round length + offset)/speed: the case {1, 1, 4, 1250} gives (4000 + 1000)/4 =
  // 1250 ms.
  for (const Case& c : cases) {
    EXPECT_EQ(DueOffset(r, c.index, c.round, c.speed), milliseconds(c.due_ms))
        << c.index << " round " << c.round << " speed " << c.speed;
  }
  Recording one;
  one.attempts.push_back(At(0, "d"));
  // A single attempt has no span, yet each round still lasts 1 s here, so round 3 falls due at 3
  // s.
  EXPECT_EQ(DueOffset(one, 0, 3, 1), std::chrono::seconds(3));
}

TEST(Replay, ParseSpeed) {
  EXPECT_EQ(ParseSpeed("1"), 1.0);
  EXPECT_EQ(ParseSpeed("2.5"), 2.5);
  EXPECT_EQ(ParseSpeed("0.01"), 0.01);
  // Refused in turn: empty, zero, negative, non-numeric, trailing text, infinite, not a number and
  // out of range.
  for (const char* bad : {"", "0", "-1", "fast", "2x", "inf", "nan", "1e999"}) {
    EXPECT_FALSE(ParseSpeed(bad).has_value()) << bad;
  }
}

TEST(Replay, SendsEveryAttemptInOrderToItsDestination) {
  Recording r;
  r.attempts = {At(0, "a"), At(20, "b"), At(40, "c")};
  r.attempts[1].destination = "other:9";
  std::vector<std::string> sent;
  auto record_send = [&sent](const Attempt& a, const std::string& to) { sent.push_back(a.device + "@" + to); };

  // Empty options leave each attempt its own destination, b's included.
  Replay plain(r, {}, record_send);
  EXPECT_EQ(plain.Run(), 3u);
  EXPECT_EQ(sent, (std::vector<std::string>{"a@127.0.0.1:8100", "b@other:9", "c@127.0.0.1:8100"}));

  sent.clear();
  Replay redirected(r, {.speed = 100, .loop = false, .destination = "[::1]:7"}, record_send);
  redirected.Run();
  EXPECT_EQ(sent, (std::vector<std::string>{"a@[::1]:7", "b@[::1]:7", "c@[::1]:7"}));
}

TEST(Replay, LoopRunsUntilStopped) {
  Recording r;
  r.attempts = {At(0, "a"), At(10, "b")};
  uint64_t sends = 0;
  std::optional<Replay> replay;
  // Held in an optional so the send callback can reach the replay it belongs to and stop it on the
  // seventh send.
  replay.emplace(r, ReplayOptions{.speed = 1, .loop = true, .destination = ""},
                 [&](const Attempt&, const std::string&) {
                   if (++sends == 7) replay->Stop();
                 });
  EXPECT_EQ(replay->Run(), 7u);  // the stop is taken at the next wait

  Replay stopped_first(r, {}, [](const Attempt&, const std::string&) {});
  stopped_first.Stop();
  EXPECT_EQ(stopped_first.Run(), 0u);
}

}  // namespace
}  // namespace framework
