#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/header.h"

namespace framework {

/// The two messages a delivery logs.
inline constexpr const char* kCreatingRequest = "Error creating HTTP request:";
inline constexpr const char* kSendingData = "Error sending data to VARN:";

struct UrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

/// One place a request goes to: the parsed URL, the header lines for a POST
/// and for a GET there, and the scheme, host and port the proxy choice
/// needs. Immutable once made, so engine threads may share it.
struct Target {
  Url url;
  std::string host_header;  // host[:port] as written
  std::string host;         // without brackets
  long port = 80;
  bool https = false;
  Slist post_headers;  // Host, Content-Type and the headers libcurl must leave out
  Slist get_headers;
};

/// Parses `url` into a request target whose header lines carry `extra` as
/// well; on failure `code` tells why.
std::optional<Target> ParseTarget(const std::string& url, CURLUcode& code, const ExtraHeaders& extra = {});

/// Whether two targets are the same origin (scheme, host and port), to which
/// a simulator's own headers may go.
bool SameOrigin(const Target& a, const Target& b);

/// Why `address` cannot stand in a URL, or nothing when it may.
std::optional<std::string> CheckAddress(std::string_view address);

/// Whether `address` names no host ("", ":8100", "user@"). libcurl would
/// read some of these differently: for "" it takes the host from the path.
bool HostMissing(std::string_view address);

/// A destination text, checked and parsed once, with everything each
/// delivery to it needs. Immutable: a new destination replaces it whole.
class Destination {
 public:
  /// Why no request can be made to a destination: the message to log and
  /// the error text (password masked).
  struct Refusal {
    const char* message;
    std::string error;
  };

  /// Checks and parses `address` (host, host:port, user:password@host:port,
  /// each perhaps after "http://" or "https://"); its requests carry the
  /// simulator's own `headers` as well.
  static std::shared_ptr<const Destination> Make(const std::string& address, const ExtraHeaders& headers = {});

  /// The destination text as given.
  const std::string& address() const { return address_; }
  /// The collector URL as it is requested (password included).
  const std::string& url() const { return url_; }
  /// The simulator's own header lines (secrets: never shown).
  const ExtraHeaders& headers() const { return headers_; }
  /// The destination text with its password masked, for figures.
  const std::string& shown_address() const { return shown_address_; }
  /// The collector URL with its password masked, for error texts.
  const std::string& shown_url() const { return shown_url_; }
  /// Why no request can be made; nothing when requests can be.
  const std::optional<Refusal>& refusal() const { return refusal_; }
  /// The first request's target; only when there is no refusal.
  const Target& target() const { return *target_; }

 private:
  std::string address_;
  std::string url_;
  ExtraHeaders headers_;
  std::string shown_address_;
  std::string shown_url_;
  std::optional<Refusal> refusal_;
  std::optional<Target> target_;
};

/// A simulator's current destination: written by the shell's thread, read
/// once per delivery by the engine threads. A change swaps the whole parsed
/// destination, so a delivery under way keeps the one it began with.
class DestinationSlot {
 public:
  explicit DestinationSlot(const std::string& address) : current_(Destination::Make(address)) {}

  /// A new address, with the header lines in force.
  void Set(const std::string& address) {
    std::lock_guard lock(mu_);
    std::shared_ptr<const Destination> next = Destination::Make(address, current_->headers());
    current_.swap(next);
  }
  /// Sets one of the simulator's own header lines (an empty value removes
  /// it), for the address in force.
  void SetHeader(const std::string& name, const std::string& value) {
    std::lock_guard lock(mu_);
    ExtraHeaders headers = current_->headers();
    framework::SetHeader(headers, name, value);
    std::shared_ptr<const Destination> next = Destination::Make(current_->address(), headers);
    current_.swap(next);
  }
  std::shared_ptr<const Destination> Get() const {
    std::lock_guard lock(mu_);
    return current_;
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const Destination> current_;  // guarded by mu_
};

}  // namespace framework
