#include "framework/delivery.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <curl/curl.h>
#include <errno.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "framework/curl_loader.h"
#include "framework/log.h"
#include "framework/scheme.h"
#include "framework/tls.h"

// How delivery uses libcurl
//
// All transfers of the process run on one curl multi handle, driven by one
// worker thread that owns it. The multi handle's connection cache is the
// process-wide pool: every simulator's deliveries reuse its idle connections,
// and no curl handle is ever used by two threads at once. Each calling thread
// keeps one easy handle of its own, sets on it what the request needs, hands
// it to the worker and waits for the result; the handle is idle whenever its
// thread is not waiting, so it can be kept from one delivery to the next.
// Each thread also keeps the last destination it parsed.
//
// Letting the delivering threads take turns at driving the multi handle
// themselves, with no worker, was tried and measured: it saved no context
// switches worth having, cost more CPU per document and grew resident memory
// by about 0.7 MiB, as libcurl's allocations spread over one malloc arena
// per delivering thread.
//
// Pool limits: the cache holds at most 100 connections in all
// (CURLMOPT_MAXCONNECTS) and closes connections idle for more than 90 s
// (CURLOPT_MAXAGE_CONN). libcurl has no limit on idle connections per host,
// so the limit of 2 per host is not enforced.
//
// Redirects are followed here rather than by libcurl, so that 301/302/303
// turn into a GET without body and 307/308 repeat the POST.
//
// A delivery has succeeded once the answer's status line and headers have
// arrived. Up to kMaxAnswerBody bytes of the body are read and dropped, which
// lets the connection go back to the pool; a longer body is not read further
// and its connection is closed instead, and a body still trickling in when
// the exchange limit runs out is cut off there. Neither is a failure, and no
// answer costs more than reading that much.
//
// Starved processes: when the worker thread cannot be created, the delivery
// fails like any other (and the next one tries again). When libcurl could not
// make the socket pair that wakes the worker, the worker polls every
// kFallbackPollMs instead of sleeping until woken. Error texts say plainly
// when a connection failed for lack of a free descriptor, and never show the
// password of the destination or of the proxy.

namespace framework {
namespace {

constexpr long kConnectLimitMs = 30'000;
constexpr long kKeepAliveSeconds = 30;
constexpr long kIdleLimitSeconds = 90;
constexpr long kMaxConnections = 100;
constexpr int kMaxRequests = 10;
/// The most of an answer's body that is read to keep its connection.
constexpr size_t kMaxAnswerBody = 4096;

std::atomic<long long> exchange_limit_ms{0};  // 0: kExchangeLimit

std::chrono::milliseconds ExchangeLimit() {
  long long ms = exchange_limit_ms.load();
  return ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::milliseconds(kExchangeLimit);
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct UrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

/// How long the idle client thread sleeps when nothing at all is going on.
constexpr int kIdleWaitMs = 24 * 60 * 60 * 1000;
/// How long it sleeps at most when nothing can wake it.
constexpr int kFallbackPollMs = 50;

/// The process-wide HTTP client: one multi handle and the thread that drives
/// it. Created on first use and kept for the life of the process; the thread
/// is started by the first transfer that finds it missing.
class Client {
 public:
  static Client& Get() {
    static Client* client = new Client();  // never destroyed: running deliveries may outlive main
    return *client;
  }

  /// Runs one transfer on the shared pool and returns its result; when it
  /// could not run at all, `why` says why.
  CURLcode Perform(CURL* easy, std::string& why) {
    thread_local const auto waiter = std::make_shared<Waiter>();
    if (multi_ == nullptr) return CURLE_OUT_OF_MEMORY;
    if (!StartWorker(why)) return CURLE_FAILED_INIT;
    Job job{easy, CURLE_OK, waiter};
    {
      std::lock_guard lock(mu_);
      pending_.push_back(&job);
    }
    // Without a working wake-up the worker polls on its own (Run).
    if (curl_multi_wakeup(multi_) != CURLM_OK) can_wake_ = false;
    std::unique_lock lock(waiter->mu);
    waiter->signal.wait(lock, [&] { return waiter->done; });
    waiter->done = false;
    return job.result;
  }

 private:
  /// What a calling thread sleeps on while its transfer runs. The worker
  /// holds a reference while it signals, so the thread may end right after
  /// waking up.
  struct Waiter {
    std::mutex mu;
    std::condition_variable signal;
    bool done = false;  // guarded by mu
  };

  /// One transfer handed to the worker; it lives on the waiting thread's stack.
  struct Job {
    CURL* easy;
    CURLcode result;
    std::shared_ptr<Waiter> waiter;
  };

  Client() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    if (multi_ == nullptr) return;  // every transfer fails at once; no thread to spin
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxConnections);
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
    // libcurl leaves out the wake-up socket pair when it has no descriptors
    // for it; only a wake-up tried now tells.
    can_wake_ = curl_multi_wakeup(multi_) == CURLM_OK;
  }

  /// Starts the worker unless it runs; false with `why` set when it cannot.
  bool StartWorker(std::string& why) {
    std::lock_guard lock(start_mu_);
    if (worker_started_) return true;
    try {
      std::thread([this] { Run(); }).detach();
    } catch (const std::system_error& e) {
      why = "cannot start the HTTP client's thread: " + e.code().message();
      return false;
    }
    worker_started_ = true;
    return true;
  }

  /// Hands the result over. The job is not touched once its thread may
  /// wake, since that thread then returns and ends it.
  static void Finish(Job* job, CURLcode result) {
    std::shared_ptr<Waiter> waiter = std::move(job->waiter);
    job->result = result;
    {
      std::lock_guard lock(waiter->mu);
      waiter->done = true;
    }
    waiter->signal.notify_one();
  }

  void AddPending() {
    {
      std::lock_guard lock(mu_);
      adding_.swap(pending_);  // both keep their capacity: no allocation per job
    }
    for (Job* job : adding_) {
      curl_easy_setopt(job->easy, CURLOPT_PRIVATE, job);
      if (curl_multi_add_handle(multi_, job->easy) != CURLM_OK) Finish(job, CURLE_FAILED_INIT);
    }
    adding_.clear();
  }

  void CollectFinished() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      CURLcode result = msg->data.result;
      Job* job = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &job);
      curl_multi_remove_handle(multi_, easy);
      Finish(job, result);
    }
  }

  void Run() {
    for (;;) {
      AddPending();
      int running = 0;
      curl_multi_perform(multi_, &running);
      CollectFinished();
      // Sleeps until a socket is ready, a curl timer is due or a new job
      // wakes it; libcurl shortens the wait to its own timers, so nothing
      // wakes this thread between deliveries. Without a wake-up, a new job
      // waits at most kFallbackPollMs.
      curl_multi_poll(multi_, nullptr, 0, can_wake_ ? kIdleWaitMs : kFallbackPollMs, nullptr);
    }
  }

  CURLM* multi_ = nullptr;
  std::atomic<bool> can_wake_{false};
  std::mutex start_mu_;
  bool worker_started_ = false;  // guarded by start_mu_
  std::mutex mu_;
  std::vector<Job*> pending_;  // guarded by mu_
  std::vector<Job*> adding_;   // the worker's own
};

/// What one transfer has received of its answer so far.
struct AnswerProgress {
  bool interim = false;       // the headers arriving belong to a 1xx answer
  bool headers_done = false;  // the final answer's status line and headers arrived
  size_t body = 0;            // body bytes read
  bool body_cut = false;      // the body went past kMaxAnswerBody and was left unread
  int socket_error = 0;       // errno of the last socket that could not be made
};

bool IsDescriptorShortage(int error) { return error == EMFILE || error == ENFILE; }

/// Makes the sockets of a transfer, noting why one could not be made.
curl_socket_t OpenSocket(void* progress, curlsocktype, curl_sockaddr* address) {
  int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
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
    p->interim = space != std::string_view::npos && space + 1 < line.size() && line[space + 1] == '1';
  } else if (line == "\r\n" || line == "\n") {
    if (!p->interim) p->headers_done = true;
  }
  return size * count;
}

/// Drops the body; past kMaxAnswerBody it ends the transfer, which closes
/// the connection.
size_t DropBody(char*, size_t size, size_t count, void* progress) {
  auto* p = static_cast<AnswerProgress*>(progress);
  p->body += size * count;
  if (p->body <= kMaxAnswerBody) return size * count;
  p->body_cut = true;
  return 0;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Env(const char* upper, const char* lower) {
  const char* v = std::getenv(upper);
  if (v == nullptr || *v == '\0') v = std::getenv(lower);
  return v == nullptr ? std::string_view() : std::string_view(v);
}

/// Where the password of the user information in `url` lies, or nothing.
/// The text may not parse, so the user information is taken to run up to
/// the last '@' before any query or fragment: a password is never shown, at
/// the price of masking too much in the odd path that holds both ':' and '@'.
std::optional<std::pair<size_t, size_t>> PasswordSpan(std::string_view url) {
  size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  size_t end = url.find_first_of("?#", start);
  size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::nullopt;
  size_t colon = url.find(':', start);
  if (colon == std::string_view::npos || colon > at) return std::nullopt;
  return std::make_pair(colon + 1, at);
}

/// `url` with the password of its user information replaced by "***".
std::string MaskPassword(std::string_view url) {
  auto span = PasswordSpan(url);
  if (!span) return std::string(url);
  return std::string(url.substr(0, span->first)) + "***" + std::string(url.substr(span->second));
}

/// `text` with %XX sequences decoded, as libcurl reads user information.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

/// `text` with every password that `urls` carry in their user information,
/// as written and as decoded, replaced by "***". The proxy URL counts: error
/// texts may quote it whole.
std::string MaskPasswords(std::string text, std::initializer_list<std::string_view> urls) {
  for (std::string_view url : urls) {
    auto span = PasswordSpan(url);
    if (!span) continue;
    std::string_view password = url.substr(span->first, span->second - span->first);
    ReplaceAll(text, password, "***");
    ReplaceAll(text, PercentDecoded(password), "***");
  }
  return text;
}

/// The host[:port] part of a destination text, without user information.
std::string_view HostPort(std::string_view address) {
  std::string_view authority = address.substr(0, address.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  return at == std::string_view::npos ? authority : authority.substr(at + 1);
}

/// Whether `address` names no host ("", ":8100", "user@"). libcurl would
/// read some of these differently: for "" it takes the host from the path.
bool HostMissing(std::string_view address) {
  std::string_view hostport = HostPort(address);
  return hostport.empty() || hostport.front() == ':';
}

/// Why `address` cannot stand in a URL, or nothing when it may.
std::optional<std::string> CheckAddress(std::string_view address) {
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7f) return "invalid control character in URL";
  }
  std::string_view hostport = HostPort(address);
  if (hostport.find(' ') != std::string_view::npos) return "invalid character \" \" in host name";
  if (address.find(' ') != std::string_view::npos) return "invalid character \" \" in URL";

  std::string_view port;
  bool has_port = false;
  if (!hostport.empty() && hostport.front() == '[') {
    size_t close = hostport.find(']');
    if (close == std::string_view::npos) return "missing ']' in host";
    std::string_view rest = hostport.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return "invalid characters after host";
    has_port = !rest.empty();
    if (has_port) port = rest.substr(1);
  } else if (size_t colon = hostport.rfind(':'); colon != std::string_view::npos) {
    has_port = true;
    port = hostport.substr(colon + 1);
  }
  bool digits = std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (has_port && (!digits || (!port.empty() && std::stol(std::string(port.substr(0, 6))) > 65535))) {
    // The port is shown unless the text has user information, which it may be part of.
    if (address.find('@') != std::string_view::npos) return "invalid port after host";
    return "invalid port \":" + std::string(port) + "\" after host";
  }
  return std::nullopt;
}

bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

/// Whether one NO_PROXY entry exempts `host` (lower case) at `port`.
bool Exempts(std::string_view entry, const std::string& host, long port) {
  std::string_view name = entry;
  std::string_view entry_port;
  if (!name.empty() && name.front() == '[') {
    size_t close = name.find(']');
    if (close == std::string_view::npos) return false;
    if (name.size() > close + 2 && name[close + 1] == ':') entry_port = name.substr(close + 2);
    name = name.substr(1, close - 1);
  } else if (std::count(name.begin(), name.end(), ':') == 1) {
    size_t colon = name.find(':');
    entry_port = name.substr(colon + 1);
    name = name.substr(0, colon);
  }
  if (!entry_port.empty() && entry_port != std::to_string(port)) return false;
  if (name.starts_with("*.")) name.remove_prefix(1);
  if (name.empty()) return false;
  if (name.front() == '.') return host.size() > name.size() && host.ends_with(name);
  if (host == name) return true;
  return host.size() > name.size() && host.ends_with(name) &&
         host[host.size() - name.size() - 1] == '.';
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

/// One request of a delivery: the URL and where it goes.
struct Target {
  Url url;
  std::string host_header;  // host[:port] as written
  std::string host;         // without brackets, lower case
  long port = 80;
  bool https = false;
};

/// Whether two targets are the same origin (scheme, host and port), to
/// which a simulator's own headers may go.
bool SameOrigin(const Target& a, const Target& b) { return a.https == b.https && a.host == b.host && a.port == b.port; }

/// The proxy of the environment for a request to `target`: HTTPS_PROXY (else
/// https_proxy) for HTTPS, HTTP_PROXY (else http_proxy) for plain HTTP.
std::string_view ProxyVariable(bool https) {
  return https ? Env("HTTPS_PROXY", "https_proxy") : Env("HTTP_PROXY", "http_proxy");
}

std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return "";
  std::string out(text);
  curl_free(text);
  return out;
}

/// Parses `text` into a request target; on failure `code` tells why.
std::optional<Target> ParseTarget(const std::string& text, CURLUcode& code) {
  Target t;
  t.url.reset(curl_url());
  code = t.url ? curl_url_set(t.url.get(), CURLUPART_URL, text.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
  if (code != CURLUE_OK) return std::nullopt;
  std::string host = UrlPart(t.url.get(), CURLUPART_HOST);
  std::string port = UrlPart(t.url.get(), CURLUPART_PORT);
  t.host_header = port.empty() ? host : host + ":" + port;
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  t.host = Lower(host);
  std::string effective = UrlPart(t.url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!effective.empty()) t.port = std::stol(effective);
  t.https = Lower(UrlPart(t.url.get(), CURLUPART_SCHEME)) == "https";
  return t;
}

/// What one request sends.
struct Request {
  bool post = true;
  std::string_view body;
  const ExtraHeaders* headers;  // the simulator's own; none after a redirect elsewhere
};

/// A calling thread's easy handle with the options every request shares
/// already set; each exchange sets only what differs.
class Handle {
 public:
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  /// The handle, created on first use; null when libcurl has no memory.
  CURL* Get() {
    if (!easy_) {
      easy_.reset(curl_easy_init());
      if (easy_) SetShared();
    }
    return easy_.get();
  }

  /// Sets the header lines for a request to `host_header` with the
  /// simulator's own `extra` ones, building them again only when the host,
  /// the method or those changed.
  void SetHeaders(const std::string& host_header, bool post, const ExtraHeaders& extra) {
    if (!headers_ || host_header != headers_host_ || post != headers_post_ || extra != headers_extra_) {
      // An empty value removes a header libcurl would add on its own.
      Slist list;
      bool complete = Append(list, "Host: " + host_header) && Append(list, "Accept:") &&
                      Append(list, "Expect:") && Append(list, "Accept-Encoding: gzip") &&
                      (!post || Append(list, "Content-Type: application/json"));
      for (const ExtraHeader& h : extra) complete = complete && Append(list, h.name + ": " + h.value);
      headers_ = std::move(list);
      // A list cut short by lack of memory is used once and built again next time.
      headers_host_ = complete ? host_header : std::string();
      headers_post_ = post;
      headers_extra_ = extra;
    }
    curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, headers_.get());
  }

  /// Takes the process's TLS settings when they changed since the last request.
  void SetTls() {
    CurrentTls tls = GetTlsSettings();
    if (tls_generation_ == tls.generation && tls_) return;
    ApplyTls(easy_.get(), *tls.settings);
    tls_ = std::move(tls.settings);  // kept: the handle points at its texts
    tls_generation_ = tls.generation;
  }

  /// Sets the proxy ("" for none) when it differs from the last one.
  void SetProxy(const std::string& proxy) {
    if (proxy_set_ && proxy == proxy_) return;
    proxy_set_ = curl_easy_setopt(easy_.get(), CURLOPT_PROXY, proxy.c_str()) == CURLE_OK;
    proxy_ = proxy;
  }

  /// Empties the error text and the answer's progress before a transfer.
  void Clear() {
    errbuf_[0] = '\0';
    progress_ = AnswerProgress{};
  }
  const char* Error() const { return errbuf_; }
  const AnswerProgress& Progress() const { return progress_; }

 private:
  static bool Append(Slist& list, const std::string& line) {
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (longer == nullptr) return false;
    (void)list.release();
    list.reset(longer);
    return true;
  }

  void SetShared() {
    static const std::string user_agent =
        std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
    CURL* h = easy_.get();
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, DropBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &progress_);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, WatchHeaders);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &progress_);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &progress_);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf_);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectLimitMs);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, kIdleLimitSeconds);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  }

  char errbuf_[CURL_ERROR_SIZE] = {};
  AnswerProgress progress_;
  Slist headers_;
  std::string headers_host_;
  bool headers_post_ = false;
  ExtraHeaders headers_extra_;
  std::shared_ptr<const TlsSettings> tls_;
  uint64_t tls_generation_ = 0;
  std::string proxy_;
  bool proxy_set_ = false;
  Easy easy_;  // last, so that it goes first: it points at the members above
};

/// Performs one request; returns its result and fills the error text,
/// status and redirect location.
CURLcode Exchange(const Target& target, const Request& req, std::chrono::milliseconds limit,
                  std::string& error, long& status, std::string& location) {
  Client& client = Client::Get();  // first: it initialises libcurl
  thread_local Handle handle;
  CURL* h = handle.Get();
  if (h == nullptr) {
    error = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
    return CURLE_OUT_OF_MEMORY;
  }

  handle.SetHeaders(target.host_header, req.post, *req.headers);
  handle.SetTls();
  std::string_view proxy = ProxyVariable(target.https);
  handle.SetProxy(proxy.empty() ? std::string()
                                : SelectProxy(proxy, Env("NO_PROXY", "no_proxy"), target.host, target.port));
  curl_easy_setopt(h, CURLOPT_CURLU, target.url.get());
  if (req.post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.empty() ? "" : req.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  } else {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, limit.count())));
  handle.Clear();

  std::string why;
  CURLcode code = client.Perform(h, why);
  // The URL and the body belong to the caller: leave no pointer to them behind.
  curl_easy_setopt(h, CURLOPT_CURLU, nullptr);
  // Once the answer's headers are in, what becomes of its body is no failure.
  if (code != CURLE_OK && !handle.Progress().headers_done) {
    if (!why.empty()) {
      error = why;
    } else {
      error = handle.Error()[0] != '\0' ? handle.Error() : curl_easy_strerror(code);
    }
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    long os_error = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_error);
    int starved = IsDescriptorShortage(handle.Progress().socket_error) ? handle.Progress().socket_error
                                                                       : static_cast<int>(os_error);
    if (IsDescriptorShortage(starved)) {
      error += ": no free file descriptor (" + std::error_code(starved, std::generic_category()).message() + ")";
    }
    return code;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  char* next = nullptr;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
  location = next != nullptr ? next : "";
  return CURLE_OK;
}

/// The last destination a thread delivered to, parsed, so that a simulator
/// sending to the same place again skips the checks and the parsing.
struct Destination {
  std::string address;
  std::string url;
  std::optional<Target> target;  // empty until a destination parsed
};

}  // namespace

void SetExchangeLimitForTesting(std::chrono::milliseconds limit) { exchange_limit_ms = limit.count(); }

std::string SelectProxy(std::string_view proxy, std::string_view no_proxy, std::string_view host,
                        long port) {
  if (proxy.empty()) return "";
  std::string h = Lower(host);
  if (IsLoopback(h)) return "";
  std::string_view rest = no_proxy;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string entry = Lower(Trim(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (entry == "*" || (!entry.empty() && Exempts(entry, h, port))) return "";
  }
  return std::string(proxy);
}

namespace {

void Deliver(Logger& log, const std::string& address, std::string_view body, const ExtraHeaders& headers) {
  thread_local Destination last;
  if (!last.target || last.address != address) {
    last.target.reset();
    last.address = address;
    last.url = CollectorUrlOf(address);
  }
  const std::string& url = last.url;
  auto parse_failed = [&](const std::string& reason) {
    log.Error("Error creating HTTP request:",
              MaskPasswords("parse \"" + MaskPassword(url) + "\": " + reason, {url}));
  };
  auto send_failed = [&](const std::string& shown_url, const std::string& cause) {
    log.Error("Error sending data to VARN:",
              MaskPasswords("Post \"" + MaskPassword(shown_url) + "\": " + cause,
                            {url, shown_url, Env("HTTP_PROXY", "http_proxy"), Env("HTTPS_PROXY", "https_proxy")}));
  };

  CURLUcode parse_code = CURLUE_OK;
  if (!last.target) {
    const std::string_view rest = SplitScheme(address).rest;
    if (auto reason = CheckAddress(rest)) return parse_failed(*reason);
    if (HostMissing(rest)) return send_failed(url, "no Host in request URL");
    if (const char* missing = CurlMissing()) return send_failed(url, missing);
    last.target = ParseTarget(url, parse_code);
    if (!last.target) {
      if (parse_code == CURLUE_NO_HOST) return send_failed(url, "no Host in request URL");
      return parse_failed(curl_url_strerror(parse_code));
    }
  }

  const auto deadline = std::chrono::steady_clock::now() + ExchangeLimit();
  static const ExtraHeaders kNone;
  Request req{true, body, &headers};
  const Target* target = &*last.target;
  std::optional<Target> redirected;
  std::string redirect_url;
  const std::string* current = &url;  // the URL of the request under way, for errors
  std::string error, location;
  for (int requests = 1;; ++requests) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    long status = 0;
    if (Exchange(*target, req, left, error, status, location) != CURLE_OK) return send_failed(*current, error);

    bool see_other = status == 301 || status == 302 || status == 303;
    bool repeat = status == 307 || status == 308;
    if ((!see_other && !repeat) || location.empty()) return;
    if (requests == kMaxRequests) return send_failed(*current, "stopped after 10 redirects");
    std::optional<Target> next = ParseTarget(location, parse_code);
    if (!next) return send_failed(location, curl_url_strerror(parse_code));
    // The simulator's own headers (its tokens) go to its collector only.
    if (!SameOrigin(*next, *last.target)) req.headers = &kNone;
    redirected = std::move(next);
    target = &*redirected;
    redirect_url = location;
    current = &redirect_url;
    if (see_other) req = Request{false, {}, req.headers};
  }
}

}  // namespace

void sendToVARN(Logger& log, const std::string& address, std::string_view body, const ExtraHeaders& headers) {
  // A starved process (no memory for a text, no thread) fails one delivery,
  // never the simulator.
  try {
    Deliver(log, address, body, headers);
  } catch (const std::exception& e) {
    try {
      const std::string url = CollectorUrlOf(address);
      log.Error("Error sending data to VARN:",
                MaskPasswords("Post \"" + MaskPassword(url) + "\": " + e.what(), {url}));
    } catch (const std::exception&) {
      // Not even the line could be made: it is lost, as a failed write would be.
    }
  }
}

}  // namespace framework
