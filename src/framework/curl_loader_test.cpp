#include "framework/curl_loader.h"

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

}  // namespace
}  // namespace framework
