#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/destination.h"
#include "framework/transport.h"

namespace framework {

class Logger;
class SimulatorStats;

/// Longest time one exchange with the collector may take, connection
/// included; it also bounds how long Stop() can wait for a delivery.
inline constexpr std::chrono::seconds kExchangeLimit{10};

/// The exchange limit in force (kExchangeLimit unless a test replaced it).
std::chrono::milliseconds ExchangeLimit();

/// Replaces kExchangeLimit for the deliveries that follow (tests); a zero
/// limit restores it.
void SetExchangeLimitForTesting(std::chrono::milliseconds limit);

/// Posts one encoded document to "http://<address>/v1/data/vq" (or to
/// "https://..." for an address written with that scheme) through the
/// delivery engine, carrying `headers` as well, and waits until the delivery
/// has ended. Failures go to `log` ("Error creating HTTP request:" or "Error
/// sending data to VARN:"); the collector's answer is never examined.
void sendToVARN(Logger& log, const std::string& address, std::string_view body, const ExtraHeaders& headers = {});

/// One document on its way to the collector: the requests of one delivery,
/// redirects included, all within one exchange limit. The engine drives it:
/// Begin, then Next after every request until Next returns false. Logs its
/// failure and counts its outcome once, when it ends.
class Delivery {
 public:
  using Clock = std::chrono::steady_clock;

  /// A delivery of `body` to `destination` whose send began at `start` for
  /// the tick due at `grid`; `stats` may be null.
  Delivery(Logger& log, SimulatorStats* stats, std::shared_ptr<const Destination> destination, std::string body,
           Clock::time_point grid, Clock::time_point start);

  /// Prepares the first request on `easy`; false when none can be made (the
  /// delivery has then ended).
  bool Begin(EasyHandle& easy, Clock::time_point now);
  /// The request on `easy` ended with `code` at `now`: true when a further
  /// request (a redirect) is prepared on it, false when the delivery ended.
  bool Next(EasyHandle& easy, CURLcode code, Clock::time_point now);
  /// Ends the delivery as a failure with `kind` and `cause` without a request
  /// (the engine could not hand it to libcurl).
  void Abandon(FailureKind kind, const std::string& cause, Clock::time_point now);

  const std::string& body() const { return body_; }

  /// Who sent the document, for the record of delivery attempts.
  struct Sender {
    std::string simulator;  // registry name
    std::string device;     // target id
    std::chrono::system_clock::time_point sent;
  };
  /// Reports the attempt to the process's recorder when it ends.
  void RecordAs(Sender sender) { sender_ = std::move(sender); }

 private:
  /// The URL of the request under way, password masked.
  std::string ShownUrl() const;
  void Fail(const std::string& message, FailureKind kind, const std::string& cause, Clock::time_point now);
  void Answered(long status, Clock::time_point now);
  /// Hands the ended attempt to the recorder, when there is one to tell.
  void Record(int status, const std::string& error) const;

  Logger& log_;
  SimulatorStats* stats_;
  std::shared_ptr<const Destination> destination_;
  std::string body_;
  Clock::time_point grid_;
  Clock::time_point start_;
  Clock::time_point handed_{};  // the first request handed to libcurl
  Clock::time_point deadline_{};
  int requests_ = 0;
  bool post_ = true;
  std::optional<Target> redirected_;  // the target of a redirected request
  std::string redirect_url_;
  std::optional<Sender> sender_;  // set when attempts are recorded
};

}  // namespace framework
