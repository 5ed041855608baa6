#include "framework/curl_loader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(CurlLoader, FindsEveryFunctionInTheSystemLibrary) {
  EXPECT_EQ(ProbeCurlLibrary(kLibcurl), "");
  EXPECT_EQ(CurlMissing(), nullptr);
}

TEST(CurlLoader, SaysWhyALibraryCannotServe) {
  EXPECT_NE(ProbeCurlLibrary("libkelvardo-no-such-library.so").find("libkelvardo-no-such-library.so"),
            std::string::npos);
  // A library that opens but is not libcurl.
  EXPECT_NE(ProbeCurlLibrary("libutf8proc.so.2").find("undefined symbol: curl_global_init"), std::string::npos);
}

/// In a fresh process: loading libcurl while no descriptor is free fails
/// and says why; once descriptors are free again, it loads.
void LoadWithoutDescriptors() {
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = 64;
  ::setrlimit(RLIMIT_NOFILE, &low);
  std::vector<int> held;
  for (int fd; (fd = ::dup(2)) >= 0;) held.push_back(fd);
  const char* why = CurlMissing();
  const std::string first = why != nullptr ? why : "";
  for (int fd : held) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  if (first.find("Too many open files") == std::string::npos) {
    std::fprintf(stderr, "starved load: '%s'\n", first.c_str());
    ::_exit(1);
  }
  ::_exit(CurlMissing() == nullptr ? 0 : 2);
}

TEST(CurlLoader, TriesAgainAfterAFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadWithoutDescriptors(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace framework
