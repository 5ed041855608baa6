/*
 * Runs a table of destination texts through both functions, covering a missing scheme, an empty
 * text, upper case, user information, IPv6 hosts, a one-slash scheme and a foreign scheme.
 */
#include "framework/scheme.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(SplitScheme, TakesHttpAndHttpsOnlyAndLeavesEverythingElseToTheHost) {
  struct Case {
    const char* address;
    const char* url;
    bool written;
  };
  // "https:/h" lacks the second slash, so it matches no scheme and the whole text becomes the
  // host.
  const Case cases[] = {
      {"localhost:8100", "http://localhost:8100/v1/data/vq", false},
      {"", "http:///v1/data/vq", false},
      {"https://collector.example:8443", "https://collector.example:8443/v1/data/vq", true},
      {"HTTPS://user:pw@h", "https://user:pw@h/v1/data/vq", true},
      {"http://[::1]:8100", "http://[::1]:8100/v1/data/vq", true},
      {"https:/h", "http://https:/h/v1/data/vq", false},
      {"ftp://h", "http://ftp://h/v1/data/vq", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CollectorUrlOf(c.address), c.url) << c.address;
    EXPECT_EQ(SplitScheme(c.address).written, c.written) << c.address;
  }
}

}  // namespace
}  // namespace framework
