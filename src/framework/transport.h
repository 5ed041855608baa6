#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "framework/destination.h"
#include "framework/stats.h"
#include "framework/tls.h"

namespace framework {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct ShareDeleter {
  void operator()(CURLSH* h) const { curl_share_cleanup(h); }
};
using Share = std::unique_ptr<CURLSH, ShareDeleter>;

/// The most of an answer's body that is read to keep its connection.
inline constexpr size_t kMaxAnswerBody = 4096;

/// What one request has received of its answer so far.
struct AnswerProgress {
  bool interim = false;       // the headers arriving belong to a 1xx answer
  bool headers_done = false;  // the final answer's status line and headers arrived
  size_t body = 0;            // body bytes read
  int socket_error = 0;       // errno of the last socket that could not be made
};

/// One libcurl easy handle with the options every request shares already
/// set, reused from one transfer to the next; each request sets only what
/// differs. Not movable: libcurl keeps pointers to its members.
class EasyHandle {
 public:
  EasyHandle();
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;

  /// Null when libcurl had no memory for the handle.
  CURL* get() const { return easy_.get(); }

  /// Prepares one request to `target` (a POST of `body`, or a GET), limited
  /// to `limit`; `body` must outlive the request.
  void Prepare(const Target& target, bool post, std::string_view body, std::chrono::milliseconds limit);
  /// Leaves no pointer to the caller's URL or body behind once a request ended.
  void Release();

  /// Whether the request obtained an answer: its status line and headers
  /// arrived. What then becomes of its body is no failure.
  bool Answered(CURLcode code) const { return code == CURLE_OK || progress_.headers_done; }
  /// The error text of a failed request: libcurl's own message or, without
  /// one, the text of `code`; no trailing line break. Says so when a
  /// connection failed for lack of a free descriptor.
  std::string Error(CURLcode code) const;
  /// The answer's status and redirect location (empty when none).
  long Status() const;
  std::string Location() const;

  /// Takes the connections of the next requests from `share`'s cache
  /// instead of the engine thread's (null: back to the thread's).
  void UseConnectionsOf(CURLSH* share);

 private:
  void SetShared();
  void SetProxy(const std::string& proxy);
  /// Takes the process's TLS settings when they changed since the last request.
  void SetTls();

  char errbuf_[CURL_ERROR_SIZE] = {};
  AnswerProgress progress_;
  std::string proxy_;
  bool proxy_set_ = false;
  std::shared_ptr<const TlsSettings> tls_;
  uint64_t tls_generation_ = 0;
  CURLSH* share_ = nullptr;
  Easy easy_;    // last, so that it goes first: it points at the members above
};

/// A connection cache for one device's connection alone; null when libcurl
/// had no memory for it.
Share NewConnectionCache();

/// How a failed request is counted.
FailureKind KindOf(CURLcode code);

}  // namespace framework
