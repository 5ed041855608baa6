#include "framework/delivery.h"

#include <atomic>

#include "framework/engine.h"
#include "framework/log.h"
#include "framework/mask.h"
#include "framework/proxy.h"
#include "framework/record.h"
#include "framework/redirect.h"
#include "framework/stats.h"

namespace framework {
namespace {

std::atomic<long long> exchange_limit_ms{0};  // 0: kExchangeLimit

}  // namespace

std::chrono::milliseconds ExchangeLimit() {
  long long ms = exchange_limit_ms.load();
  return ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::milliseconds(kExchangeLimit);
}

void SetExchangeLimitForTesting(std::chrono::milliseconds limit) { exchange_limit_ms = limit.count(); }

Delivery::Delivery(Logger& log, SimulatorStats* stats, std::shared_ptr<const Destination> destination,
                   std::string body, Clock::time_point grid, Clock::time_point start)
    : log_(log), stats_(stats), destination_(std::move(destination)), body_(std::move(body)), grid_(grid),
      start_(start) {}

bool Delivery::Begin(EasyHandle& easy, Clock::time_point now) {
  if (const auto& refusal = destination_->refusal()) {
    Fail(refusal->message, FailureKind::kRequest, refusal->error, now);
    return false;
  }
  if (easy.get() == nullptr) {
    Abandon(FailureKind::kRequest, curl_easy_strerror(CURLE_OUT_OF_MEMORY), now);
    return false;
  }
  handed_ = now;
  deadline_ = now + ExchangeLimit();
  requests_ = 1;
  easy.Prepare(destination_->target(), true, body_, ExchangeLimit());
  return true;
}

bool Delivery::Next(EasyHandle& easy, CURLcode code, Clock::time_point now) {
  if (!easy.Answered(code)) {
    const std::string error = easy.Error(code);
    easy.Release();
    Fail(kSendingData, KindOf(code), "Post \"" + ShownUrl() + "\": " + error, now);
    return false;
  }
  const long status = easy.Status();
  const std::string location = easy.Location();
  switch (NextStep(status, !location.empty(), requests_)) {
    case RedirectStep::kDone:
      easy.Release();
      Answered(status, now);
      return false;
    case RedirectStep::kTooMany:
      easy.Release();
      Fail(kSendingData, FailureKind::kRequest, "Post \"" + ShownUrl() + "\": " + kTooManyRedirects, now);
      return false;
    case RedirectStep::kGet:
      post_ = false;
      break;
    case RedirectStep::kPost:
      break;
  }
  CURLUcode parse_code = CURLUE_OK;
  std::optional<Target> next = ParseTarget(location, parse_code);
  // The simulator's own headers (its tokens) go to its collector only.
  if (next && !destination_->headers().empty() && SameOrigin(*next, destination_->target())) {
    next = ParseTarget(location, parse_code, destination_->headers());
  }
  easy.Release();  // the previous target goes below
  if (!next) {
    Fail(kSendingData, FailureKind::kRequest,
         "Post \"" + MaskPassword(location) + "\": " + curl_url_strerror(parse_code), now);
    return false;
  }
  redirected_ = std::move(next);
  redirect_url_ = location;
  ++requests_;
  easy.Prepare(*redirected_, post_, post_ ? std::string_view(body_) : std::string_view(),
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now));
  return true;
}

void Delivery::Abandon(FailureKind kind, const std::string& cause, Clock::time_point now) {
  Fail(kSendingData, kind, "Post \"" + ShownUrl() + "\": " + cause, now);
}

std::string Delivery::ShownUrl() const {
  return redirected_ ? MaskPassword(redirect_url_) : destination_->shown_url();
}

void Delivery::Fail(const std::string& message, FailureKind kind, const std::string& cause,
                    Clock::time_point now) {
  // Causes may quote the URL or the proxy whole: no password of either shows.
  const std::string error =
      MaskPasswords(cause, {destination_->url(), redirect_url_, ProxyVariable(false), ProxyVariable(true)});
  log_.Error(message, error);
  if (stats_ != nullptr) stats_->Failed(destination_->shown_address(), kind, error, start_ - grid_, now);
  Record(0, error);
}

void Delivery::Answered(long status, Clock::time_point now) {
  if (stats_ != nullptr) {
    stats_->Answered(destination_->shown_address(), static_cast<int>(status), now - handed_, start_ - grid_, now);
  }
  Record(static_cast<int>(status), "");
}

void Delivery::Record(int status, const std::string& error) const {
  Recorder* recorder = ActiveRecorder();
  if (!sender_ || recorder == nullptr) return;
  recorder->Add(Attempt{sender_->sent, sender_->simulator, sender_->device, destination_->shown_address(), body_,
                        status, error});
}

void sendToVARN(Logger& log, const std::string& address, std::string_view body, const ExtraHeaders& headers) {
  // The last destination this thread delivered to, parsed, so that a caller
  // sending to the same place again skips the checks and the parsing.
  thread_local std::shared_ptr<const Destination> last;
  if (!last || last->address() != address || last->headers() != headers) last = Destination::Make(address, headers);
  const auto now = Delivery::Clock::now();
  Engine::Get().DeliverOnce(Delivery(log, nullptr, last, std::string(body), now, now));
}

}  // namespace framework
