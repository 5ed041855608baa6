#include "framework/proxy.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(SelectProxy, HonoursNoProxyAndLoopback) {
  struct Case {
    const char* proxy;
    const char* no_proxy;
    const char* host;
    long port;
    bool direct;
  };
  const Case cases[] = {
      {"", "", "collector.example", 80, true},
      {"http://p:3128", "", "collector.example", 80, false},
      {"http://p:3128", "", "localhost", 8100, true},
      {"http://p:3128", "", "127.0.0.1", 8100, true},
      {"http://p:3128", "", "127.9.8.7", 8100, true},
      {"http://p:3128", "", "::1", 8100, true},
      {"http://p:3128", "", "128.0.0.1", 8100, false},
      {"http://p:3128", "*", "collector.example", 80, true},
      {"http://p:3128", "collector.example", "collector.example", 80, true},
      {"http://p:3128", "COLLECTOR.example", "collector.EXAMPLE", 80, true},
      {"http://p:3128", "example", "collector.example", 80, true},
      {"http://p:3128", "example", "notexample", 80, false},
      {"http://p:3128", ".example", "example", 80, false},
      {"http://p:3128", ".example", "a.example", 80, true},
      {"http://p:3128", "*.example", "a.example", 80, true},
      {"http://p:3128", "other, collector.example ", "collector.example", 80, true},
      {"http://p:3128", "collector.example:8100", "collector.example", 8100, true},
      {"http://p:3128", "collector.example:8100", "collector.example", 80, false},
      {"http://p:3128", "10.1.2.3", "10.1.2.3", 80, true},
      {"http://p:3128", "[fd00::1]:80", "fd00::1", 80, true},
      {"http://p:3128", "fd00::1", "fd00::1", 80, true},
      {"http://p:3128", ",,", "collector.example", 80, false},
  };
  for (const Case& c : cases) {
    std::string got = SelectProxy(c.proxy, c.no_proxy, c.host, c.port);
    EXPECT_EQ(got, c.direct ? "" : c.proxy) << c.no_proxy << " / " << c.host << ":" << c.port;
  }
}

}  // namespace
}  // namespace framework
