#include "framework/redirect.h"

namespace framework {

RedirectStep NextStep(long status, bool has_location, int requests_made) {
  const bool see_other = status == 301 || status == 302 || status == 303;
  const bool repeat = status == 307 || status == 308;
  if ((!see_other && !repeat) || !has_location) return RedirectStep::kDone;
  if (requests_made >= kMaxRequests) return RedirectStep::kTooMany;
  return see_other ? RedirectStep::kGet : RedirectStep::kPost;
}

}  // namespace framework
