/*
 * Checks how FdReader treats lines longer than kMaxLineBytes: ReadAll pushes a string through a
 * pipe and collects every result up to the end, and the test compares the kinds and texts in
 * order.
 */
#include "shell/reader.h"

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace shell {
namespace {

/// What a reader makes of `input` arriving through a pipe.
std::vector<ReadResult> ReadAll(const std::string& input) {
  int p[2];
  if (::pipe(p) != 0) return {};
  // The writer runs on its own thread because a pipe holds only a bounded amount, so writing
  // megabytes before any read would block; closing the write end is what lets the reader report
  // kEnd.
  std::thread writer([&] {
    for (size_t done = 0; done < input.size();) {
      ssize_t n = ::write(p[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(p[1]);
  });
  FdReader reader(p[0]);
  std::vector<ReadResult> results;
  for (;;) {
    results.push_back(reader.Read(""));
    if (results.back().kind == ReadResult::Kind::kEnd) break;
  }
  writer.join();
  ::close(p[0]);
  return results;
}

// A line of exactly kMaxLineBytes passes, one byte more is refused and reading goes on with the
// next line, and an overlong tail with no newline is refused before the end.
TEST(FdReader, RefusesOverlongLinesAndReadsOn) {
  using Kind = ReadResult::Kind;
  const std::string longest(kMaxLineBytes, 'b');
  const std::vector<ReadResult> got =
      ReadAll("ok\n" + std::string(kMaxLineBytes + 1, 'a') + "\nnext\n" + longest + "\n" +
              std::string(8 * kMaxLineBytes, 'c') + "\n\n" + std::string(kMaxLineBytes + 1, 'd'));
  const std::vector<std::pair<Kind, std::string>> want = {
      {Kind::kLine, "ok"},      {Kind::kRefused, "input line longer than 1048576 bytes ignored"},
      {Kind::kLine, "next"},    {Kind::kLine, longest},
      {Kind::kRefused, ""},     {Kind::kLine, ""},
      {Kind::kRefused, ""},     {Kind::kEnd, ""},
  };
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].kind, want[i].first) << i;
    // An empty expected text for kRefused means that refusal's text is not compared; only the
    // first refusal's message is checked.
    if (want[i].first != Kind::kRefused || !want[i].second.empty()) {
      EXPECT_EQ(got[i].text, want[i].second) << i;
    }
  }
}

}  // namespace
}  // namespace shell
