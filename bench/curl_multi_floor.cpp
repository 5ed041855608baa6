// The floor of the fleet engine: the least work one thread can do to post
// smart city documents at a fixed rate. Documents are drawn and encoded as
// the program does; libcurl's multi interface is driven the way the engine
// drives it (curl_multi_socket_action over an epoll set, waits of
// nanosecond precision), over at most K keep-alive connections. Ticks fall
// on an even grid of the offered rate; a tick that finds all K connections
// busy is dropped, not queued, as a device's tick is.
//
//   curl_multi_floor --target [https://]HOST:PORT --rate N [--seconds S] [--connections K]
//                    [--ca-file FILE]
//
// With https:// it posts over TLS, trusting the authorities of FILE when
// given (the system's otherwise), and reuses connections and TLS sessions
// as libcurl does by default.
//
// It stops by itself after S seconds (at most an hour), or on SIGINT or
// SIGTERM, waits for the deliveries in flight and prints its totals.
// SIGUSR1 prints the figures so far, the lateness over the time since the
// previous such line (quantiles, sends begun, those begun 10 ms late or
// more), so that a caller can read a window of its own. Lines are
// "figures ..." and "total ..." followed by key=value pairs.
#include <curl/curl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "framework/stats.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr long kExchangeLimitMs = 10'000;
constexpr double kLongestRunSeconds = 3600;
/// Sends that began this long after their grid point or later count as late.
constexpr std::chrono::microseconds kLate{10'000};

struct Options {
  std::string target;
  double rate = 0;
  double seconds = 30;
  long connections = 64;
  std::string ca_file;
};

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--target") {
      o.target = value;
    } else if (name == "--rate") {
      o.rate = std::atof(value);
    } else if (name == "--seconds") {
      o.seconds = std::atof(value);
    } else if (name == "--connections") {
      o.connections = std::atol(value);
    } else if (name == "--ca-file") {
      o.ca_file = value;
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0 || o.target.empty() || o.rate <= 0 || o.seconds <= 0 || o.seconds > kLongestRunSeconds ||
      o.connections < 1) {
    return std::nullopt;
  }
  return o;
}

std::string (*SmartCity())() {
  for (const bench::Entry& entry : bench::kCatalogue) {
    if (std::string_view(entry.target_id) == "SmartCity") return entry.draw;
  }
  return nullptr;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

/// One connection's worth of sending: an easy handle and the body it posts.
struct Slot {
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::string body;
};

/// What the floor counted.
struct Figures {
  uint64_t sent = 0;  // deliveries that ended, answered or failed
  uint64_t ok = 0;    // answered 2xx
  uint64_t failed = 0;
  uint64_t dropped = 0;
  framework::DurationHistogram lateness;  // since the last figures line
};

void Print(const char* kind, double elapsed, const Figures& f) {
  auto micros = [&](double q) { return static_cast<double>(f.lateness.Quantile(q).count()) / 1e3; };
  const uint64_t late = f.lateness.Count() - f.lateness.CountBelow(kLate);
  std::printf("%s elapsed=%.6f sent=%llu ok=%llu failed=%llu dropped=%llu late_p50_us=%.1f late_p99_us=%.1f "
              "late_max_us=%.1f began=%llu began_10ms_late=%llu\n",
              kind, elapsed, static_cast<unsigned long long>(f.sent), static_cast<unsigned long long>(f.ok),
              static_cast<unsigned long long>(f.failed), static_cast<unsigned long long>(f.dropped), micros(0.5),
              micros(0.99), static_cast<double>(f.lateness.Max().count()) / 1e3,
              static_cast<unsigned long long>(f.lateness.Count()), static_cast<unsigned long long>(late));
  std::fflush(stdout);
}

/// The single sending thread: the grid, the connections and the wait.
class Floor {
 public:
  Floor(const Options& o, std::string (*draw)(), int signals) : options_(o), draw_(draw), signals_(signals) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    Watch(signals_, EPOLLIN);
    multi_ = curl_multi_init();
    if (multi_ == nullptr) return;
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, OnSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, OnTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, o.connections);
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, long{CURLPIPE_NOTHING});
    headers_ = curl_slist_append(nullptr, "Content-Type: application/json");
    const bool scheme = o.target.starts_with("http://") || o.target.starts_with("https://");
    url_ = (scheme ? "" : "http://") + o.target + "/v1/data/vq";
    slots_.resize(static_cast<std::size_t>(o.connections));
    for (Slot& slot : slots_) {
      slot.easy.reset(NewEasy());
      free_.push_back(&slot);
    }
  }

  ~Floor() {
    if (multi_ != nullptr) {
      for (Slot& slot : slots_) {
        if (slot.easy) curl_multi_remove_handle(multi_, slot.easy.get());
      }
    }
    slots_.clear();
    curl_multi_cleanup(multi_);
    curl_slist_free_all(headers_);
    if (epoll_ >= 0) close(epoll_);
  }

  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  /// Whether every handle could be made.
  bool ready() const {
    return epoll_ >= 0 && multi_ != nullptr && headers_ != nullptr &&
           std::all_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.easy != nullptr; });
  }

  /// Sends on the grid until the time is up or a stop signal came, then
  /// lets the deliveries in flight end.
  void Run() {
    start_ = Clock::now();
    const auto end = start_ + std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(options_.seconds));
    next_ = 1;
    for (;;) {
      if (!stopping_ && Clock::now() >= end) stopping_ = true;
      if (stopping_ && free_.size() == slots_.size()) break;
      Wait(stopping_ ? std::nullopt : std::optional(std::min(Due(next_), end)));
      if (!stopping_) FireDue(end);
    }
    Print("total", Elapsed(), figures_);
  }

 private:
  CURL* NewEasy() {
    CURL* h = curl_easy_init();
    if (h == nullptr) return nullptr;
    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kExchangeLimitMs);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    if (!options_.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file.c_str());
    return h;
  }

  /// Grid point k (k >= 1) of the offered rate.
  Clock::time_point Due(uint64_t k) const {
    return start_ + nanoseconds(static_cast<int64_t>(static_cast<double>(k) * 1e9 / options_.rate));
  }

  double Elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

  void Watch(int fd, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    if (epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev) != 0 && errno == ENOENT) epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
  }

  static int OnSocket(CURL*, curl_socket_t s, int what, void* self, void*) {
    auto* floor = static_cast<Floor*>(self);
    if (what == CURL_POLL_REMOVE) {
      epoll_ctl(floor->epoll_, EPOLL_CTL_DEL, s, nullptr);
    } else {
      floor->Watch(s, ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u));
    }
    return 0;
  }

  static int OnTimer(CURLM*, long timeout_ms, void* self) {
    auto* floor = static_cast<Floor*>(self);
    if (timeout_ms < 0) {
      floor->curl_due_.reset();
    } else {
      floor->curl_due_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
    }
    return 0;
  }

  /// Sleeps until a socket or signal is ready, curl's timer or `due` comes.
  void Wait(std::optional<Clock::time_point> due) {
    if (curl_due_ && (!due || *curl_due_ < *due)) due = curl_due_;
    const nanoseconds wait = due ? std::max(nanoseconds::zero(), *due - Clock::now()) : std::chrono::seconds(1);
    timespec ts{static_cast<time_t>(wait.count() / 1'000'000'000), static_cast<long>(wait.count() % 1'000'000'000)};
    epoll_event events[64];
    const int n = epoll_pwait2(epoll_, events, 64, &ts, nullptr);
    int running = 0;
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == signals_) {
        TakeSignal();
        continue;
      }
      const uint32_t e = events[i].events;
      curl_multi_socket_action(multi_, fd,
                               ((e & EPOLLIN) ? CURL_CSELECT_IN : 0) | ((e & EPOLLOUT) ? CURL_CSELECT_OUT : 0) |
                                   ((e & (EPOLLERR | EPOLLHUP)) ? CURL_CSELECT_ERR : 0),
                               &running);
    }
    if (curl_due_ && Clock::now() >= *curl_due_) {
      curl_due_.reset();
      curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    CollectDone();
  }

  void TakeSignal() {
    signalfd_siginfo info{};
    if (read(signals_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return;
    if (info.ssi_signo == SIGUSR1) {
      Print("figures", Elapsed(), figures_);
      figures_.lateness = framework::DurationHistogram();
    } else {
      stopping_ = true;
    }
  }

  void CollectDone() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Slot* slot = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &slot);
      long status = 0;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
      const bool ok = msg->data.result == CURLE_OK && status >= 200 && status < 300;
      curl_multi_remove_handle(multi_, msg->easy_handle);
      ++figures_.sent;
      ++(ok ? figures_.ok : figures_.failed);
      free_.push_back(slot);
    }
  }

  /// Takes every grid point before `end` that has come: posts one document
  /// for each, or drops it when every connection is busy.
  void FireDue(Clock::time_point end) {
    for (Clock::time_point now = Clock::now(); Due(next_) <= now && Due(next_) < end; now = Clock::now()) {
      const Clock::time_point due = Due(next_++);
      if (free_.empty()) {
        ++figures_.dropped;
        continue;
      }
      Slot* slot = free_.back();
      free_.pop_back();
      slot->body = draw_();
      figures_.lateness.Add(now - due);
      CURL* h = slot->easy.get();
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, slot->body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(slot->body.size()));
      curl_easy_setopt(h, CURLOPT_PRIVATE, slot);
      if (curl_multi_add_handle(multi_, h) != CURLM_OK) {
        ++figures_.sent;
        ++figures_.failed;
        free_.push_back(slot);
      }
    }
  }

  Options options_;
  std::string (*draw_)();
  int signals_;
  int epoll_ = -1;
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string url_;
  std::vector<Slot> slots_;
  std::vector<Slot*> free_;
  std::optional<Clock::time_point> curl_due_;
  Clock::time_point start_;
  uint64_t next_ = 1;
  bool stopping_ = false;
  Figures figures_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = Parse(argc, argv);
  if (!options) {
    std::fputs("usage: curl_multi_floor --target [https://]HOST:PORT --rate N [--seconds S (<= 3600)] [--connections K]"
               " [--ca-file FILE]\n",
               stderr);
    return 2;
  }
  sigset_t handled;
  sigemptyset(&handled);
  for (int s : {SIGINT, SIGTERM, SIGUSR1}) sigaddset(&handled, s);
  pthread_sigmask(SIG_BLOCK, &handled, nullptr);
  const int signals = signalfd(-1, &handled, SFD_CLOEXEC);
  if (signals < 0) {
    std::perror("signalfd");
    return 1;
  }
  std::string (*draw)() = SmartCity();
  if (draw == nullptr) {
    std::fputs("curl_multi_floor: no smart city in the catalogue\n", stderr);
    return 1;
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fputs("curl_multi_floor: libcurl could not be set up\n", stderr);
    return 1;
  }
  {
    Floor floor(*options, draw, signals);
    if (!floor.ready()) {
      std::fputs("curl_multi_floor: libcurl could not make its handles\n", stderr);
      return 1;
    }
    floor.Run();
  }
  curl_global_cleanup();
  close(signals);
  return 0;
}
