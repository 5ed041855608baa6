/*
 * Exercises the logger from the outside: value quoting through AppendLogValue, whole lines through
 * FormatLogLine, and Logger writing to real files, named pipes, devices and a redirected standard
 * error. Small helpers build the checks: Value and TimeField cut out one piece of output, TempDir
 * gives each file test its own directory, and Parse splits a written line into its zone, msg and
 * error parts. CaptureStderr points descriptor 2 at a pipe for the time a Logger writes and reads
 * back what it received. Tests that change process-wide state (umask, TZ, descriptor 2) restore it
 * before they end.
 */
#include "framework/log.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace framework {
namespace {

using namespace std::string_literals;

// Starts from an empty string, so the result is the value alone and a case can compare it whole.
std::string Value(std::string_view text) {
  std::string out;
  AppendLogValue(out, text);
  return out;
}

TEST(LogValue, QuotesAndEscapesOnlyWhatNeedsIt) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"timeout", "timeout"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"a=b", R"("a=b")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir)", R"(C:\dir)"},                   // a backslash alone stays bare
      {R"(C:\my dir)", R"("C:\\my dir")"},
      {"one\ntwo", R"("one\ntwo")"},
      {"\a\b\f\r\t\v", R"("\a\b\f\r\t\v")"},
      {"\x01\x1f"s, R"("\x01\x1f")"},
      {"nul\0"s, R"("nul\x00")"},
      {"del\x7f", "del\x7f"},                        // DEL alone stays bare
      {"del \x7f", R"("del \x7f")"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},                // é is printable
      {"caf\xc3\xa9 au lait", "\"caf\xc3\xa9 au lait\""},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},      // U+1F600, a symbol
      {"ok\xffok", R"("ok\xffok")"},                 // stray byte
      {"\xe2\x82", R"("\xe2\x82")"},                 // truncated sequence
      {"\xc0\xaf", R"("\xc0\xaf")"},                 // overlong form
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},         // encoded surrogate
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},          // U+FFFD forces quotes, kept as is
      {"a\xe2\x80\x8b" "b", R"("a\u200bb")"},        // zero-width space
      {"\xc2\x85", R"("\u0085")"},                   // next line
      {"\xc2\xa0", R"("\u00a0")"},                   // no-break space
      {"\xe3\x80\x80", R"("\u3000")"},               // ideographic space
      {"\xee\x80\x80", R"("\ue000")"},               // private use
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},       // language tag
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Value(c.in), c.want) << "input: " << testing::PrintToString(c.in);
  }
}

TEST(LogValue, AppendsToWhatIsThere) {
  std::string out = "error=";
  AppendLogValue(out, "x y");
  EXPECT_EQ(out, R"(error="x y")");
}

/// The time field of a formatted line, without "time=".
std::string TimeField(std::time_t seconds, int32_t nanos, int32_t offset) {
  // The line begins with "time=", five bytes, and the time field runs up to the first space.
  const std::string line = FormatLogLine(seconds, nanos, offset, "m", "e");
  const size_t space = line.find(' ');
  return line.substr(5, space - 5);
}

TEST(LogLine, FormatsLocalTimeAndZone) {
  struct Case {
    std::time_t seconds;
    int32_t nanos;
    int32_t offset;
    std::string want;
  };
  const std::time_t t = 1715671563;  // 2024-05-14T07:26:03Z
  // Worked example for -1 s with 5 ms: local is -1, FloorDiv(-1, 86400) gives day -1, which is
  // 1969-12-31. The second of the day is 86399, so 23:59:59, and 5000000 ns shows as .005. With
  // offset -30 the clock moves back 30 s, but -30 / 60 truncates to 0 minutes, and 0 is printed
  // with '+'.
  const Case cases[] = {
      {t, 481000000, 0, "2024-05-14T07:26:03.481Z"},
      {t, 481000000, 7200, "2024-05-14T09:26:03.481+02:00"},
      {t, 481000000, -5 * 3600, "2024-05-14T02:26:03.481-05:00"},
      {t, 481000000, 5 * 3600 + 30 * 60, "2024-05-14T12:56:03.481+05:30"},
      {t, 0, 1172, "2024-05-14T07:45:35.000+00:19"},    // 19 min 32 s: clock exact, zone truncated
      {t, 0, -1172, "2024-05-14T07:06:31.000-00:19"},
      {t, 0, -30, "2024-05-14T07:25:33.000+00:00"},
      {1715688000, 999600000, 0, "2024-05-14T12:00:00.999Z"},  // never rounded up
      {1715688000, 999999, 0, "2024-05-14T12:00:00.000Z"},
      {1704065400, 0, 3600, "2024-01-01T00:30:00.000+01:00"},
      {1709161200, 0, 3600, "2024-02-29T00:00:00.000+01:00"},
      {0, 0, -3600, "1969-12-31T23:00:00.000-01:00"},
      {-1, 5000000, 0, "1969-12-31T23:59:59.005Z"},
      {2147483647, 0, 3600, "2038-01-19T04:14:07.000+01:00"},  // past a 32-bit time_t
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeField(c.seconds, c.nanos, c.offset), c.want)
        << c.seconds << " " << c.nanos << " " << c.offset;
  }
}

// 481999999 ns prints as .481 because milliseconds are truncated. The msg values contain spaces,
// so they are always quoted. Inner quotes in the error become \".
TEST(LogLine, IsWholeAndExact) {
  EXPECT_EQ(FormatLogLine(1715671563, 481999999, 7200, "Error sending data to VARN:",
                          R"(collector "edge-7" refused the connection)"),
            "time=2024-05-14T09:26:03.481+02:00 level=ERROR msg=\"Error sending data to VARN:\" "
            "error=\"collector \\\"edge-7\\\" refused the connection\"\n");
  EXPECT_EQ(FormatLogLine(1715671563, 0, 0, "Error creating HTTP request:", "timeout"),
            "time=2024-05-14T07:26:03.000Z level=ERROR msg=\"Error creating HTTP request:\" "
            "error=timeout\n");
  EXPECT_EQ(FormatLogLine(1715671563, 0, 0, "Error marshalling JSON:", ""),
            "time=2024-05-14T07:26:03.000Z level=ERROR msg=\"Error marshalling JSON:\" "
            "error=\"\"\n");
}

/// A fresh directory under the test temporary area, removed with its files.
class TempDir {
 public:
  TempDir() {
    std::string pattern = testing::TempDir() + "logtest.XXXXXX";
    // mkdtemp rewrites XXXXXX in place. On failure path_ stays empty, and each test asserts
    // against that before it uses the directory.
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// getline drops each '\n', and a final line feed adds no empty entry, so the size is the number of
// lines written.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// The parts of one written line; `ok` is false when its frame is wrong.
struct ParsedLine {
  bool ok = false;
  std::string zone, msg, error;
};

// Looks for the level marker first and then the error marker after it, so msg is whatever lies
// between them. The part before the level marker must match kTime as a whole, and its group 1 is
// the zone.
ParsedLine Parse(const std::string& line) {
  static const std::regex kTime(R"(time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))");
  const std::string level = " level=ERROR msg=";
  const std::string error = " error=";
  ParsedLine p;
  const size_t at_level = line.find(level);
  if (at_level == std::string::npos) return p;
  const size_t at_error = line.find(error, at_level + level.size());
  std::smatch m;
  const std::string time = line.substr(0, at_level);
  if (at_error == std::string::npos || !std::regex_match(time, m, kTime)) return p;
  p.ok = true;
  p.zone = m[1];
  p.msg = line.substr(at_level + level.size(), at_error - at_level - level.size());
  p.error = line.substr(at_error + error.size());
  return p;
}

TEST(LogLine, AnOverlongErrorIsCutToOneLineWithinTheCap) {
  const std::string head = FormatLogLine(0, 0, 0, "Error sending data to VARN:", "");
  // head ends in error="" plus the feed, so head.size() - 2 is the line without any error value.
  // room is therefore exactly what FormatLogLine leaves for the error: kMaxLogLine - 1 minus
  // everything before it.
  const size_t room = kMaxLogLine - (head.size() - 2);  // the line without `""`, its feed kept
  struct Case {
    std::string error;
    std::string ending;  // of the line; empty when the line is not cut
  };
  // With room + 1 'a's the bare cut keeps room - 8 bytes, so the marker ends at the cap. Stray
  // 0xe9 bytes become four-byte \xe9 escapes inside a quoted body, which may use room - 10 bytes.
  // The newline case is quoted because its first room bytes already contain '\n'.
  const Case cases[] = {
      {std::string(room, 'a'), ""},                                // exactly fits
      {std::string(room + 1, 'a'), "a...[cut]\n"},
      {std::string(10 << 20, 'a'), "a...[cut]\n"},
      {"\xc3\xa9" + std::string(room - 1, 'a') + "\xc3\xa9", "a...[cut]\n"},  // é never split
      {std::string(room, '\xe9'), "\\xe9...[cut]\"\n"},           // stray bytes take four each
      {std::string(room, '\x01') + " x", "\\x01...[cut]\"\n"},
      {std::string(room / 2, 'a') + std::string(room, '\n'), "\\n...[cut]\"\n"},
      {std::string(room, '"'), "\\\"...[cut]\"\n"},
  };
  for (const Case& c : cases) {
    const std::string line = FormatLogLine(0, 0, 0, "Error sending data to VARN:", c.error);
    SCOPED_TRACE(line.substr(line.size() - std::min<size_t>(line.size(), 40)));
    EXPECT_LE(line.size(), kMaxLogLine);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_TRUE(Parse(line.substr(0, line.size() - 1)).ok);
    if (c.ending.empty()) {
      EXPECT_EQ(line.size(), kMaxLogLine);
      EXPECT_EQ(line.find("[cut]"), std::string::npos);
    } else {
      EXPECT_TRUE(line.ends_with(c.ending));
      EXPECT_GT(line.size(), kMaxLogLine - 16);  // cut near the cap, not far before it
      EXPECT_EQ(line.find("\xc3\xa9...[cut]"), std::string::npos);
    }
  }
  // A cut line stays valid UTF-8 where the text was.
  const std::string multi = std::string(1, 'x') + [&] {
    std::string s;
    while (s.size() < kMaxLogLine) s += "\xc3\xa9";
    return s;
  }();
  const std::string line = FormatLogLine(0, 0, 0, "m", multi);
  const size_t cut = line.find("...[cut]");
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(line.substr(cut - 2, 2), "\xc3\xa9");
}

TEST(Logger, CreatesFileWithUmaskedModeAndAppends) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.File("sim.log");

  // Open asks for 0666, and 0666 less 027 is 0640. The mask is restored before any assertion can
  // return early.
  const mode_t old_mask = umask(027);
  {
    Logger log;
    log.Open(path.c_str());
    EXPECT_NE(log.fd(), 2);
    log.Error("first", "a");
  }
  umask(old_mask);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  {
    Logger log;
    log.Open(path.c_str());
    log.Error("second", "b");
  }
  const std::vector<std::string> lines = Lines(ReadFile(path));
  ASSERT_EQ(lines.size(), 2u);
  const ParsedLine first = Parse(lines[0]);
  const ParsedLine second = Parse(lines[1]);
  ASSERT_TRUE(first.ok && second.ok) << lines[0] << "\n" << lines[1];
  EXPECT_EQ(first.msg, "first");
  EXPECT_EQ(second.msg, "second");
}

TEST(Logger, ReopeningMovesToTheNewFile) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string first = dir.File("a.log");
  const std::string second = dir.File("b.log");
  Logger log;
  log.Open(first.c_str());
  const int first_fd = log.fd();
  // Open opens b.log before it closes a.log, so the new descriptor cannot reuse first_fd. A
  // failing F_GETFD therefore shows that the old one was closed.
  log.Open(second.c_str());
  log.Error("m", "e");

  EXPECT_EQ(ReadFile(first), "");
  EXPECT_EQ(Lines(ReadFile(second)).size(), 1u);
  EXPECT_EQ(fcntl(first_fd, F_GETFD), -1) << "the earlier file stays open";
}

/// Redirects standard error into a pipe while it lives.
class CaptureStderr {
 public:
  // Descriptor 2 is saved with dup and then replaced by the pipe's write end. Nothing reads the
  // pipe while the logger writes, so a line must fit in the pipe's buffer. Otherwise
  // WriteToStandardError would drop it.
  CaptureStderr() {
    saved_ = dup(2);
    if (pipe(pipe_) == 0) dup2(pipe_[1], 2);
  }
  ~CaptureStderr() {
    Restore();
    close(pipe_[0]);
  }
  /// Puts standard error back and returns what was written meanwhile.
  std::string Take() {
    // Restore must come first: read only sees end of file once every write end is closed, both
    // pipe_[1] and the copy on descriptor 2. Reading earlier would block forever.
    Restore();
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(pipe_[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  // saved_ = -1 makes a second call do nothing, so Take followed by the destructor closes each
  // descriptor only once.
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, 2);
    close(saved_);
    close(pipe_[1]);
    saved_ = -1;
  }
  int saved_ = -1;
  int pipe_[2] = {-1, -1};
};

TEST(Logger, FallsBackToStandardErrorSilently) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string read_only = dir.File("ro");
  ASSERT_EQ(mkdir(read_only.c_str(), 0555), 0);

  // Opening a directory for writing fails, and so does a path whose parent is missing. The
  // read-only directory only fails for a process without root's permission bypass.
  std::vector<std::string> paths = {dir.path(), dir.File("missing/sim.log")};
  if (geteuid() != 0) paths.push_back(read_only + "/sim.log");  // root writes anywhere
  for (const std::string& path : paths) {
    CaptureStderr capture;
    Logger log;
    log.Open(path.c_str());
    EXPECT_EQ(log.fd(), 2) << path;
    log.Error("Error sending data to VARN:", "refused");
    const std::string out = capture.Take();
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 1u) << path << ": " << out;
    const ParsedLine p = Parse(lines[0]);
    ASSERT_TRUE(p.ok) << out;
    EXPECT_EQ(p.msg, R"("Error sending data to VARN:")");
    EXPECT_EQ(p.error, "refused");
    EXPECT_EQ(out.back(), '\n');
  }
}

TEST(Logger, PathsThatAreNoRegularFileFallBackToStandardError) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string fifo = dir.File("fifo.log");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool reader;  // a reader holds the named pipe open
  };
  // Without a reader, a non-blocking write-only open of a named pipe fails. With a reader it
  // succeeds, but fstat shows a pipe rather than a regular file. /dev/null is a device. Each case
  // must end on descriptor 2.
  const Case cases[] = {{fifo, false}, {fifo, true}, {"/dev/null", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.reader ? " with a reader" : ""));
    int reader = c.reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    // Without a reader, a blocking open would wait for one: this one comes
    // late, so that such an open fails the test instead of hanging it.
    std::atomic<bool> opened{false};
    std::thread rescue([&] {
      // Waits up to 200 × 50 ms, that is 10 s. Opening a reader then lets a blocking open return,
      // so the test fails on the fd check rather than hanging.
      for (int i = 0; i < 200 && !opened; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!opened) close(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    });
    CaptureStderr capture;
    Logger log;
    log.Open(c.path.c_str());
    opened = true;
    rescue.join();
    EXPECT_EQ(log.fd(), 2);
    log.Error("Error sending data to VARN:", "refused");
    const std::vector<std::string> lines = Lines(capture.Take());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Parse(lines[0]).error, "refused");
    if (reader >= 0) close(reader);
  }
}

TEST(Logger, AFullStandardErrorDropsLinesInsteadOfWaiting) {
  int saved = dup(2);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Fill the pipe that nobody reads, then make it standard error.
  fcntl(p[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(p[1], block.data(), block.size()) > 0) {
  }
  fcntl(p[1], F_SETFL, 0);
  dup2(p[1], 2);
  Logger log;
  log.Open(testing::TempDir().c_str());  // a directory: standard error it is
  std::atomic<bool> done{false};
  std::thread writer([&] {
    log.Error("Error sending data to VARN:", "refused");
    // A 100000-byte error is cut to kMaxLogLine first, but a full descriptor drops it whole: the
    // first piece polls with a zero wait.
    log.Error("Error sending data to VARN:", std::string(100000, 'a'));
    done = true;
  });
  // Gives the writer up to 400 × 50 ms, that is 20 s, before the test counts it as stuck.
  for (int i = 0; i < 400 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(done) << "a log line waited for a full standard error";
  dup2(saved, 2);
  close(saved);
  // Drain, so that a writer that did wait can finish.
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  char sink[65536];
  while (!done) {
    while (read(p[0], sink, sizeof sink) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  writer.join();
  close(p[0]);
  close(p[1]);
}

/// Runs `body` with TZ set to `tz`, then restores the previous zone.
template <typename F>
void WithTimeZone(const char* tz, F body) {
  const char* old = getenv("TZ");
  // The old value is copied, because setenv may invalidate the pointer getenv returned. tzset is
  // called explicitly because localtime_r is not required to reread TZ.
  const std::string saved = old != nullptr ? old : "";
  setenv("TZ", tz, 1);
  tzset();
  body();
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(Logger, StampsLinesWithTheLocalOffset) {
  struct Case {
    const char* tz;
    std::string zone;
  };
  // POSIX TZ offsets count west of UTC as positive. So "<-05>5" is five hours behind UTC, and
  // "<+0530>-5:30" is five and a half hours ahead.
  const Case cases[] = {{"UTC0", "Z"}, {"<-05>5", "-05:00"}, {"<+0530>-5:30", "+05:30"}};
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const Case& c : cases) {
    // The zone goes into the file name, so each case writes to its own fresh file and holds
    // exactly one line.
    const std::string path = dir.File(std::string("tz") + c.zone + ".log");
    WithTimeZone(c.tz, [&] {
      Logger log;
      log.Open(path.c_str());
      log.Error("m", "e");
    });
    const std::vector<std::string> lines = Lines(ReadFile(path));
    ASSERT_EQ(lines.size(), 1u) << c.tz;
    const ParsedLine p = Parse(lines[0]);
    ASSERT_TRUE(p.ok) << lines[0];
    EXPECT_EQ(p.zone, c.zone) << c.tz;
  }
}

TEST(Logger, ConcurrentLinesStayWhole) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.File("busy.log");
  constexpr int kThreads = 6;
  constexpr int kLinesEach = 200;
  {
    Logger log;
    log.Open(path.c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        const std::string msg = "thread-" + std::to_string(t);
        // Each thread writes lines of a different length and letter, from 1000 to 2500 bytes. A
        // line that mixed two writes would fail the exact error match below.
        const std::string error(1000 + 300 * t, static_cast<char>('a' + t));
        for (int i = 0; i < kLinesEach; ++i) log.Error(msg, error);
      });
    }
    for (std::thread& th : threads) th.join();
  }
  std::map<std::string, int> per_thread;
  for (const std::string& line : Lines(ReadFile(path))) {
    const ParsedLine p = Parse(line);
    ASSERT_TRUE(p.ok) << line.substr(0, 80);
    // kThreads is 6, so the last character of "thread-N" is the whole index.
    const int t = p.msg.back() - '0';
    ASSERT_EQ(p.error, std::string(1000 + 300 * t, static_cast<char>('a' + t))) << p.msg;
    ++per_thread[p.msg];
  }
  ASSERT_EQ(per_thread.size(), static_cast<size_t>(kThreads));
  for (const auto& [msg, count] : per_thread) EXPECT_EQ(count, kLinesEach) << msg;
}

}  // namespace
}  // namespace framework
