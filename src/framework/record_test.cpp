#include "framework/record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace framework {
namespace {

using std::chrono::milliseconds;

Attempt Sample(int n) {
  Attempt a;
  a.time = std::chrono::system_clock::time_point(milliseconds(1797411600123 + n));
  a.simulator = "smartcity";
  a.device = "SmartCity-" + std::to_string(n);
  a.destination = "127.0.0.1:8100";
  a.document = R"({"context":{"target_id":"SmartCity","target_ip":"192.168.86.10"},"data":{"n":)" +
               std::to_string(n) + "}}";
  a.status = 204;
  return a;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/kelvardo-record-" +
                     std::to_string(::getpid()) + "-" + name;
  ::unlink(path.c_str());
  return path;
}

TEST(RecordLine, KeepsEveryByteOfTheDocumentAndMasksThePassword) {
  Attempt a = Sample(1);
  // Escapes as the encoder writes them must come back as the same escapes.
  a.document = R"({"context":{"target_id":"a\"b\\c\u003c\u2028","target_ip":"é"},"data":{"x":-1e-7}})";
  a.destination = "user:secret@collector:8100";
  a.status = 0;
  a.error = "Post \"http://user:***@collector:8100/v1/data/vq\": Connection refused";
  const std::string line = RecordLine(a);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find("secret"), std::string::npos);
  EXPECT_EQ(line.find('\n'), line.size() - 1);

  std::optional<Attempt> back = ParseRecordLine(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(back.has_value());
  a.destination = "user:***@collector:8100";
  EXPECT_EQ(*back, a);

  const Attempt answered = Sample(2);
  const std::string answered_line = RecordLine(answered);
  EXPECT_NE(answered_line.find(R"(,"status":204})"), std::string::npos) << answered_line;
  EXPECT_EQ(ParseRecordLine(answered_line), answered);
}

TEST(RecordLine, RefusesWhatItDoesNotWrite) {
  const std::string good = RecordLine(Sample(3));
  for (const std::string& line : {
           good.substr(0, good.size() / 2),  // cut short by a full disk
           std::string(""),
           std::string("[]"),
           std::string(R"({"time":"2026-12-16T09:00:00.123Z","simulator":"s","device":"d",)"
                       R"("destination":"x","document":"{}"})"),  // neither status nor error
           std::string(R"({"time":"yesterday","simulator":"s","device":"d",)"
                       R"("destination":"x","document":"{}","status":200})"),
           std::string(R"({"time":"2026-12-16T09:00:00.123Z","simulator":"s","device":"d",)"
                       R"("destination":"x","document":{},"status":200})"),
       }) {
    EXPECT_FALSE(ParseRecordLine(line).has_value()) << line;
  }
}

TEST(Recorder, AppendsOneWholeLinePerAttemptFromManyThreads) {
  const std::string path = TempPath("threads");
  constexpr int kThreads = 4, kEach = 200;
  {
    std::ostringstream err;
    Recorder recorder(path, err);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&recorder, t] {
        for (int i = 0; i < kEach; ++i) recorder.Add(Sample(t * kEach + i));
      });
    }
    for (auto& th : threads) th.join();
    recorder.Flush();
    EXPECT_EQ(Lines(path).size(), std::size_t{kThreads * kEach});
    EXPECT_EQ(recorder.Dropped(), 0u);
    EXPECT_EQ(err.str(), "");
    recorder.Add(Sample(-1));  // written by the destructor at the latest
  }
  std::vector<bool> seen(kThreads * kEach + 1);
  for (const std::string& line : Lines(path)) {
    std::optional<Attempt> a = ParseRecordLine(line);
    ASSERT_TRUE(a.has_value()) << line;
    const int n = std::stoi(a->device.substr(a->device.find('-') + 1));
    EXPECT_EQ(*a, Sample(n));
    seen.at(static_cast<std::size_t>(n + 1)) = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kThreads * kEach + 1);
  ::unlink(path.c_str());
}

// A file that cannot be opened, and a disk that is full, are each reported
// once; the attempts are dropped and counted, and Add goes on returning.
TEST(Recorder, ReportsAFailingFileOnceAndGoesOn) {
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {{"/nonexistent-dir/record.jsonl", "cannot open"}, {"/dev/full", "cannot write"}};
  for (const Case& c : cases) {
    std::ostringstream err;
    Recorder recorder(c.path, err);
    for (int i = 0; i < 50; ++i) {
      recorder.Add(Sample(i));
      if (i % 10 == 0) recorder.Flush();
    }
    recorder.Flush();
    EXPECT_EQ(recorder.Dropped(), 50u) << c.path;
    const std::string text = err.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_NE(text.find(c.path), std::string::npos) << text;
  }
}

// A file that stops taking lines (here a pipe nobody reads) never holds up
// Add: the queue fills, further lines are dropped and counted.
TEST(Recorder, NeverBlocksTheCaller) {
  const std::string path = TempPath("fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::thread drain;
  {
    std::ostringstream err;
    Recorder recorder(path, err, 4096);
    for (int i = 0; i < 5000; ++i) recorder.Add(Sample(i));  // far beyond pipe and queue
    EXPECT_GT(recorder.Dropped(), 0u);
    // Let the writer finish: drain the pipe until the recorder closes it.
    drain = std::thread([reader] {
      char buffer[65536];
      for (;;) {
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n == 0) return;
        if (n < 0) std::this_thread::sleep_for(milliseconds(1));
      }
    });
  }
  drain.join();
  ::close(reader);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace framework
