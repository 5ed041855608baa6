#include "framework/redirect.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(RedirectTest, MethodAndLimitFollowTheStatus) {
  struct Case {
    long status;
    bool location;
    int made;
    RedirectStep step;
  };
  const Case cases[] = {
      {200, true, 1, RedirectStep::kDone},
      {204, false, 1, RedirectStep::kDone},
      {500, true, 1, RedirectStep::kDone},
      {300, true, 1, RedirectStep::kDone},
      {304, true, 1, RedirectStep::kDone},
      {301, true, 1, RedirectStep::kGet},
      {302, true, 1, RedirectStep::kGet},
      {303, true, 9, RedirectStep::kGet},
      {307, true, 1, RedirectStep::kPost},
      {308, true, 9, RedirectStep::kPost},
      {302, false, 1, RedirectStep::kDone},  // no location: the final answer
      {307, false, 10, RedirectStep::kDone},
      {307, true, 10, RedirectStep::kTooMany},
      {301, true, 10, RedirectStep::kTooMany},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextStep(c.status, c.location, c.made), c.step) << c.status << " after " << c.made;
  }
}

}  // namespace
}  // namespace framework
