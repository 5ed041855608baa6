/*
 * Wraps one reusable libcurl easy handle for outgoing requests. The constructor sets the options
 * common to all requests. Prepare then sets headers, proxy, TLS, URL, method, body and time limit
 * for one request, and resets the progress record. Three callbacks update that record during the
 * transfer: the socket opener, the header watcher and the body dropper. Afterwards Answered,
 * Status, Location and Error read the outcome, and Release drops the pointers into the caller's
 * data. Proxy, TLS and share options are only set again when they change. KindOf sorts libcurl's
 * result codes into failure kinds.
 */
#include "framework/transport.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "framework/proxy.h"
#include "framework/tls.h"

namespace framework {
namespace {

// This limits only connection setup; Prepare sets the limit for the whole request separately.
constexpr long kConnectLimitMs = 30'000;
constexpr long kKeepAliveSeconds = 30;
constexpr long kIdleLimitSeconds = 90;

bool IsDescriptorShortage(int error) { return error == EMFILE || error == ENFILE; }

/// Makes the sockets of a request, noting why one could not be made.
curl_socket_t OpenSocket(void* progress, curlsocktype, curl_sockaddr* address) {
  // SOCK_CLOEXEC keeps request sockets out of any program this process executes.
  int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  // libcurl only sees CURL_SOCKET_BAD, so the errno is kept here for Error to report descriptor
  // exhaustion.
  if (fd < 0) static_cast<AnswerProgress*>(progress)->socket_error = errno;
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

/// Notes the end of the final answer's headers (an interim 1xx answer has
/// headers of its own).
size_t WatchHeaders(char* data, size_t size, size_t count, void* progress) {
  std::string_view line(data, size * count);
  auto* p = static_cast<AnswerProgress*>(progress);
  if (line.starts_with("HTTP/")) {
    size_t space = line.find(' ');
    // The character after the first space is the status's first digit. "HTTP/1.1 100 Continue"
    // sets interim, and "HTTP/1.1 200 OK" clears it.
    p->interim = space != std::string_view::npos && space + 1 < line.size() && line[space + 1] == '1';
  } else if (line == "\r\n" || line == "\n") {
    // A blank line ends a header block. After an interim block, the next status line starts the
    // real answer, so nothing is marked done yet.
    if (!p->interim) p->headers_done = true;
  }
  return size * count;
}

/// Drops the body; past kMaxAnswerBody it ends the request, which closes
/// the connection.
size_t DropBody(char*, size_t size, size_t count, void* progress) {
  auto* p = static_cast<AnswerProgress*>(progress);
  p->body += size * count;
  // Returning less than was handed over makes libcurl abort with a write error. With the 4096
  // limit, a 4096-byte body passes, but the chunk that takes the count to 4097 stops the transfer.
  return p->body <= kMaxAnswerBody ? size * count : 0;
}

}  // namespace

EasyHandle::EasyHandle() : easy_(curl_easy_init()) {
  if (easy_) SetShared();
}

void EasyHandle::SetShared() {
  // Built once, so the pointer stays valid for every handle made later.
  static const std::string user_agent = std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
  CURL* h = easy_.get();
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  // Bodies are left encoded, so a compressed answer counts its raw bytes toward kMaxAnswerBody.
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, DropBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &progress_);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, WatchHeaders);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &progress_);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &progress_);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf_);
  // libcurl must not use signals for timeouts when handles run on several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectLimitMs);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, kIdleLimitSeconds);
  // An empty list overrides the environment's no_proxy, so bypassing is decided only by the proxy
  // string SetProxy passes.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
}

void EasyHandle::SetTls() {
  CurrentTls tls = GetTlsSettings();
  // A null tls_ means the settings were never applied. The generation alone cannot tell this,
  // because the process counter also starts at 0.
  if (tls_ && tls_generation_ == tls.generation) return;
  ApplyTls(easy_.get(), *tls.settings);
  tls_ = std::move(tls.settings);  // kept: the handle points at its texts
  tls_generation_ = tls.generation;
}

void EasyHandle::SetProxy(const std::string& proxy) {
  if (proxy_set_ && proxy == proxy_) return;
  // If setting the proxy fails, proxy_set_ stays false, so the next request tries again even with
  // the same string.
  proxy_set_ = curl_easy_setopt(easy_.get(), CURLOPT_PROXY, proxy.c_str()) == CURLE_OK;
  proxy_ = proxy;
}

void EasyHandle::Prepare(const Target& target, bool post, std::string_view body, std::chrono::milliseconds limit) {
  CURL* h = easy_.get();
  // libcurl keeps this list pointer rather than copying it; Release clears it.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, post ? target.post_headers.get() : target.get_headers.get());
  SetProxy(ProxyFromEnvironment(target.host, target.port, target.https));
  SetTls();
  curl_easy_setopt(h, CURLOPT_CURLU, target.url.get());
  if (post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // POSTFIELDS is not copied, hence body must outlive the request. An empty view may have a null
    // data(), so "" is passed with size 0.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  } else {
    // The old body is cleared first so a handle last used for a POST keeps no pointer to it;
    // HTTPGET then switches the method back.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  // Clamped to at least 1 ms, because 0 means no limit to libcurl. A zero or negative limit would
  // otherwise remove the timeout.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, limit.count())));
  errbuf_[0] = '\0';
  // Reset last; the callbacks write into this record during the transfer.
  progress_ = AnswerProgress{};
}

void EasyHandle::Release() {
  curl_easy_setopt(easy_.get(), CURLOPT_CURLU, nullptr);
  curl_easy_setopt(easy_.get(), CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, nullptr);
}

std::string EasyHandle::Error(CURLcode code) const {
  // libcurl writes into errbuf_ only on failure. Prepare empties it, so a message from an earlier
  // request is never reported again.
  std::string error = errbuf_[0] != '\0' ? errbuf_ : curl_easy_strerror(code);
  while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
  long os_error = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &os_error);
  // The socket callback's errno is preferred. libcurl's OS errno is used only when that one is not
  // EMFILE or ENFILE, and either is mentioned only when it is one of those two.
  const int starved =
      IsDescriptorShortage(progress_.socket_error) ? progress_.socket_error : static_cast<int>(os_error);
  if (IsDescriptorShortage(starved)) {
    error += ": no free file descriptor (" + std::error_code(starved, std::generic_category()).message() + ")";
  }
  return error;
}

long EasyHandle::Status() const {
  long status = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string EasyHandle::Location() const {
  char* next = nullptr;
  curl_easy_getinfo(easy_.get(), CURLINFO_REDIRECT_URL, &next);
  return next != nullptr ? next : "";
}

void EasyHandle::UseConnectionsOf(CURLSH* share) {
  // On failure share_ keeps its old value, so a later call with the same share tries again.
  if (share == share_) return;
  if (curl_easy_setopt(easy_.get(), CURLOPT_SHARE, share) == CURLE_OK) share_ = share;
}

Share NewConnectionCache() {
  Share share(curl_share_init());
  // Only connections are shared. A share that cannot be set up this way is dropped, and null is
  // returned.
  if (share && curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) share.reset();
  return share;
}

// Any code not listed here counts as kBroken.
FailureKind KindOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    // No secure connection: a failed handshake, a certificate not trusted or
    // not for this host.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return FailureKind::kConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return FailureKind::kTimeout;
    case CURLE_URL_MALFORMAT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    // The program's own TLS files could not be used.
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return FailureKind::kRequest;
    default:
      return FailureKind::kBroken;
  }
}

}  // namespace framework
