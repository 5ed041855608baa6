#include "framework/mask.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(MaskPasswordTest, HidesThePasswordWhereverTheTextEnds) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"http://user:secret@host:8100/v1/data/vq", "http://user:***@host:8100/v1/data/vq"},
      {"http://user@host/v1/data/vq", "http://user@host/v1/data/vq"},
      {"http://host:8100/v1/data/vq", "http://host:8100/v1/data/vq"},
      {"http://u:p@x@host/v1/data/vq", "http://u:***@host/v1/data/vq"},  // the last '@' ends it
      {"http://u:se cret@host/v1/data/vq", "http://u:***@host/v1/data/vq"},
      {"http://host/v1/data/vq?a=b:c@d", "http://host/v1/data/vq?a=b:c@d"},  // a query is no user information
      {"user:secret@host", "user:***@host"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskPassword(c.url), c.shown) << c.url;
}

TEST(MaskPasswordsTest, HidesEveryQuotedPasswordAsWrittenAndDecoded) {
  const std::string proxy = "http://user:s%65cret@proxy:3128";
  EXPECT_EQ(MaskPasswords("Could not resolve proxy: user:s%65cret@proxy and secret", {proxy}),
            "Could not resolve proxy: user:***@proxy and ***");
  EXPECT_EQ(MaskPasswords("nothing to hide", {"http://host/", "user@host"}), "nothing to hide");
}

}  // namespace
}  // namespace framework
