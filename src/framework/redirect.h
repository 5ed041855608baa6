#pragma once

namespace framework {

/// The most requests one delivery makes: the first and nine redirected ones.
inline constexpr int kMaxRequests = 10;

/// The error text of a delivery whose tenth answer was again a redirect.
inline constexpr const char* kTooManyRedirects = "stopped after 10 redirects";

/// What follows an answer.
enum class RedirectStep {
  kDone,      // the final answer: the delivery has succeeded
  kGet,       // 301/302/303 with a location: a GET without body there
  kPost,      // 307/308 with a location: the same POST with its body there
  kTooMany,   // a redirect after the last allowed request: the delivery fails
};

/// The step after an answer with `status`, given whether it named a location
/// and how many requests this delivery has made so far (1 for the first).
RedirectStep NextStep(long status, bool has_location, int requests_made);

}  // namespace framework
