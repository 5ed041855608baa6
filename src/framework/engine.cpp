#include "framework/engine.h"

#include <curl/curl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#include "framework/delivery.h"
#include "framework/identity.h"
#include "framework/log.h"
#include "framework/mask.h"
#include "framework/random.h"
#include "framework/record.h"
#include "framework/scheduler.h"
#include "framework/stats.h"
#include "framework/timestamp.h"
#include "framework/transport.h"

// How the engine uses libcurl
//
// A few engine threads (one per core, at most four) do all the sending of the
// process. Each owns one curl multi handle, driven through
// curl_multi_socket_action over an epoll set of its own, and one timer heap
// of its devices (scheduler.h); between the two it sleeps in one epoll wait
// until a socket is ready, a device or a curl timer falls due, or the shell's
// thread posts work through its eventfd. No curl handle is ever used by two
// threads. The devices of a run are dealt out over as many threads as its
// rate needs (kDocumentsPerThread each, the least loaded first), so that a
// large fleet uses every core while a small one keeps the wake-ups of a
// single thread. A thread draws, encodes and sends a device's document
// itself when its tick falls due: no hand-over, no thread per device. The
// send loop's own thread only waits for the stop.
//
// curl_multi_poll would rebuild its poll set on every call, which does not
// scale to thousands of connections; the socket interface only hears of
// sockets whose state changed.
//
// Connections: by default a thread's deliveries share the keep-alive
// connections of its multi handle's cache, sized to the thread's devices
// (CURLMOPT_MAXCONNECTS, at least 16, at most 256 per thread) and closed when
// idle for more than 90 s (CURLOPT_MAXAGE_CONN). libcurl has no limit on idle
// connections per host, so the limit of 2 per host is not enforced. Nor does
// libcurl limit the connections it opens: a transfer that finds every
// connection busy opens another. So a thread carries at most 256 shared
// deliveries at once; a device whose tick finds them all under way drops
// that tick and counts it, as it would had its own delivery still been in
// flight. A slow collector therefore shows up as dropped ticks instead of
// thousands of new connections, and a stop stays within the exchange limit.
// A run with
// connections of its own gives each device a connection cache of one
// (a CURLSH sharing only connections), used by whichever pooled easy handle
// carries that device's delivery.
//
// Easy handles come from a free list per thread, one per delivery in flight,
// and keep their settings; the header lines live with the parsed destination,
// which is made once per set-ip and shared read-only by every thread.
//
// Redirects are followed by the delivery (delivery.h) rather than by libcurl,
// so that 301/302/303 turn into a GET without body and 307/308 repeat the
// POST, all within one exchange limit.
//
// The answer's body is read and dropped, which lets the connection go back to
// the cache whatever the collector answers.

namespace framework {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMinConnections = 16;
constexpr long kMaxConnections = 256;
/// The longest single wait; also how often a thread without a working
/// eventfd looks for posted work.
constexpr std::chrono::hours kLongestWait{1};
constexpr std::chrono::milliseconds kPollWithoutWakeup{20};

}  // namespace

struct RunningRun {
  explicit RunningRun(const Run& r) : run(r) {}

  const Run run;
  std::mutex mu;
  std::condition_variable ended;
  int slices_left = 0;  // guarded by mu: engine threads still holding devices of it

  // Guarded by the engine's mutex: the threads given its devices and the
  // documents per second each was given, taken back at the stop.
  std::vector<std::size_t> threads;
  double rate_per_thread = 0;
};

namespace {

struct Slice;

/// One device of a run on one engine thread.
struct Device : DeviceClock {
  Device(Clock::time_point start, std::chrono::nanoseconds period, Slice* owner, uint32_t number)
      : DeviceClock(start, period), slice(owner), index(number) {}

  Slice* slice;
  uint32_t index;                       // within its run, from 0
  Share connections;                    // its own connection cache, when the run asks for one
  std::unique_ptr<DrawStream> stream;  // its own draws, when the process has a seed
  uint64_t stamped = 0;                 // documents stamped in this run
};

/// The devices one engine thread holds of one run.
struct Slice {
  std::shared_ptr<RunningRun> running;
  const Run& run() const { return running->run; }
  std::vector<Device> devices;
  std::size_t in_flight = 0;
  bool stopping = false;
};

/// One delivery in flight on an engine thread.
struct Transfer {
  /// Ends a one-off delivery for the thread waiting in DeliverOnce.
  struct Waiter {
    std::mutex mu;
    std::condition_variable done_signal;
    bool done = false;
  };

  Transfer(Delivery d, Device* dev) : delivery(std::move(d)), device(dev) {}

  Delivery delivery;
  Device* device;              // null for a one-off delivery
  Waiter* waiter = nullptr;    // for a one-off delivery
  EasyHandle* easy = nullptr;  // from the thread's free list
  std::thread helper;          // runs a replaced delivery function
};

}  // namespace

/// One engine thread: its epoll set, multi handle, timers and inbox.
class Worker {
 public:
  /// Sets up the thread's handles; `error` says why when it could not.
  explicit Worker(std::string& error);
  /// Only a worker whose thread never started is ever destroyed.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  /// Starts the thread unless it runs; false when it could not be created.
  bool Launch(std::string& error);

  void AddSlice(std::unique_ptr<Slice> slice) { Post(Command{Command::kAddSlice, std::move(slice), nullptr, nullptr}); }
  void StopRun(RunningRun* run) { Post(Command{Command::kStopRun, nullptr, run, nullptr}); }
  void AddOneOff(Transfer* t) { Post(Command{Command::kOneOff, nullptr, nullptr, t}); }

 private:
  struct Command {
    enum Kind { kAddSlice, kStopRun, kOneOff, kHelperDone } kind;
    std::unique_ptr<Slice> slice;
    RunningRun* run;
    Transfer* transfer;
  };

  void Post(Command command);
  void Loop();
  int WaitFor(std::array<epoll_event, 64>& events);
  void TakeInbox();
  void Handle(Command& command);
  void StartSlice(std::unique_ptr<Slice> slice);
  void StopSlice(RunningRun* run);
  void FinishSlice(Slice* slice);
  void FireDue();
  void Fire(Device* device, TakenTick taken);
  static void LogStarved(const Run& run, const std::exception& e);
  void Send(Transfer* t);
  void CollectDone();
  void End(Transfer* t);
  void SizeCache();

  static int OnSocket(CURL* easy, curl_socket_t s, int what, void* self, void* socket_data);
  static int OnTimer(CURLM* multi, long timeout_ms, void* self);

  int epoll_ = -1;
  int wake_ = -1;  // eventfd; -1 when none could be made
  CURLM* multi_ = nullptr;
  std::optional<Clock::time_point> curl_due_;
  bool pwait2_ = true;  // epoll_pwait2 works here

  std::mutex mu_;
  std::vector<Command> inbox_;  // guarded by mu_
  std::vector<Command> taking_;

  Scheduler scheduler_;
  std::vector<std::unique_ptr<Slice>> slices_;
  std::vector<std::unique_ptr<EasyHandle>> free_;
  long devices_ = 0;  // of runs sharing connections
  long shared_in_flight_ = 0;  // deliveries of those runs under way
  bool launched_ = false;  // set by the thread that calls Launch, under the engine's lock
};

Worker::Worker(std::string& error) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) {
    error = std::string("epoll: ") + std::strerror(errno);
    return;
  }
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev) != 0) {
      close(wake_);
      wake_ = -1;
    }
  }
  multi_ = curl_multi_init();
  if (multi_ == nullptr) {
    error = "libcurl: out of memory";
    return;
  }
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, OnSocket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, OnTimer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
  SizeCache();
}

Worker::~Worker() {
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  if (wake_ >= 0) close(wake_);
  if (epoll_ >= 0) close(epoll_);
}

bool Worker::Launch(std::string& error) {
  if (launched_) return true;
  try {
    std::thread([this] { Loop(); }).detach();
    launched_ = true;
    return true;
  } catch (const std::system_error& e) {
    error = e.code().message();
    return false;
  }
}

void Worker::Post(Command command) {
  {
    std::lock_guard lock(mu_);
    inbox_.push_back(std::move(command));
  }
  if (wake_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
  }
}

int Worker::OnSocket(CURL*, curl_socket_t s, int what, void* self, void*) {
  auto* w = static_cast<Worker*>(self);
  if (what == CURL_POLL_REMOVE) {
    epoll_ctl(w->epoll_, EPOLL_CTL_DEL, s, nullptr);
    return 0;
  }
  epoll_event ev{};
  ev.events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
  ev.data.fd = s;
  if (epoll_ctl(w->epoll_, EPOLL_CTL_MOD, s, &ev) != 0 && errno == ENOENT) {
    epoll_ctl(w->epoll_, EPOLL_CTL_ADD, s, &ev);
  }
  return 0;
}

int Worker::OnTimer(CURLM*, long timeout_ms, void* self) {
  auto* w = static_cast<Worker*>(self);
  if (timeout_ms < 0) {
    w->curl_due_.reset();
  } else {
    w->curl_due_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
  }
  return 0;
}

int Worker::WaitFor(std::array<epoll_event, 64>& events) {
  const Clock::time_point now = Clock::now();
  std::optional<Clock::time_point> due = scheduler_.NextDue();
  if (curl_due_ && (!due || *curl_due_ < *due)) due = curl_due_;
  std::chrono::nanoseconds wait = due ? std::max(std::chrono::nanoseconds::zero(), *due - now)
                                      : std::chrono::nanoseconds(kLongestWait);
  wait = std::min<std::chrono::nanoseconds>(wait, kLongestWait);
  // Without an eventfd nothing could wake the thread: look for work often.
  if (wake_ < 0) wait = std::min<std::chrono::nanoseconds>(wait, kPollWithoutWakeup);
  const int n = static_cast<int>(events.size());
  if (pwait2_) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
    int got = epoll_pwait2(epoll_, events.data(), n, &ts, nullptr);
    if (got >= 0 || errno != ENOSYS) return got;
    pwait2_ = false;
  }
  // Rounded up to whole milliseconds, so that a timer is never taken early.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait);
  return epoll_wait(epoll_, events.data(), n, static_cast<int>(ms.count()));
}

void Worker::Loop() {
  std::array<epoll_event, 64> events;
  int running = 0;
  for (;;) {
    const int n = WaitFor(events);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wake_) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t r = read(wake_, &count, sizeof count);
        continue;
      }
      const uint32_t e = events[i].events;
      const int mask = ((e & EPOLLIN) ? CURL_CSELECT_IN : 0) | ((e & EPOLLOUT) ? CURL_CSELECT_OUT : 0) |
                       ((e & (EPOLLERR | EPOLLHUP)) ? CURL_CSELECT_ERR : 0);
      curl_multi_socket_action(multi_, fd, mask, &running);
    }
    TakeInbox();
    if (curl_due_ && Clock::now() >= *curl_due_) {
      curl_due_.reset();
      curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    CollectDone();
    FireDue();
  }
}

void Worker::TakeInbox() {
  {
    std::lock_guard lock(mu_);
    taking_.swap(inbox_);  // both keep their capacity
  }
  for (Command& command : taking_) Handle(command);
  taking_.clear();
}

void Worker::Handle(Command& command) {
  switch (command.kind) {
    case Command::kAddSlice:
      StartSlice(std::move(command.slice));
      break;
    case Command::kStopRun:
      StopSlice(command.run);
      break;
    case Command::kOneOff:
      Send(command.transfer);
      break;
    case Command::kHelperDone:
      command.transfer->helper.join();
      End(command.transfer);
      break;
  }
}

void Worker::SizeCache() {
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, std::clamp(devices_, kMinConnections, kMaxConnections));
}

void Worker::StartSlice(std::unique_ptr<Slice> slice) {
  for (Device& d : slice->devices) scheduler_.Arm(&d);
  if (!slice->run().plan.own_connections) {
    devices_ += static_cast<long>(slice->devices.size());
    SizeCache();
  }
  slices_.push_back(std::move(slice));
}

void Worker::StopSlice(RunningRun* run) {
  auto it = std::find_if(slices_.begin(), slices_.end(), [&](const auto& s) { return s->running.get() == run; });
  if (it == slices_.end()) return;
  Slice* slice = it->get();
  slice->stopping = true;
  for (Device& d : slice->devices) d.stopped = true;
  scheduler_.Disarm([slice](DeviceClock* d) { return static_cast<Device*>(d)->slice == slice; });
  if (slice->in_flight == 0) FinishSlice(slice);
}

void Worker::FinishSlice(Slice* slice) {
  std::shared_ptr<RunningRun> run = slice->running;
  if (!run->run.plan.own_connections) {
    devices_ -= static_cast<long>(slice->devices.size());
    SizeCache();
  }
  // Its own connection caches close their connections as the devices go.
  std::erase_if(slices_, [slice](const auto& s) { return s.get() == slice; });
  {
    std::lock_guard lock(run->mu);
    --run->slices_left;
  }
  run->ended.notify_all();
}

void Worker::FireDue() {
  TakenTick taken;
  const Clock::time_point now = Clock::now();
  while (DeviceClock* d = scheduler_.TakeDue(now, taken)) Fire(static_cast<Device*>(d), taken);
}

namespace {

/// Draws and encodes the document of one device, with `stamp` when not null.
Encoded Draw(const Run& run, Device& device, const SendStamp* stamp) {
  std::optional<ScopedDrawStream> own_draws;
  if (device.stream) own_draws.emplace(*device.stream);
  if (run.plan.devices == 1) return run.tick(Identity{run.identity.TargetID, run.identity.TargetIP, stamp});
  const DeviceIdentity id = FleetDeviceIdentity(run.identity, run.position, run.plan.first_device + device.index);
  return run.tick(Identity{id.TargetID.c_str(), id.TargetIP.c_str(), stamp});
}

/// Who sent a device's document, for the record: the registry name (the
/// class name in lower case) and the device's target id.
Delivery::Sender SenderOf(const Run& run, const Device& device, std::chrono::system_clock::time_point sent) {
  std::string simulator = run.identity.TargetID;
  for (char& c : simulator) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string id = run.plan.devices == 1
                       ? std::string(run.identity.TargetID)
                       : FleetDeviceIdentity(run.identity, run.position, run.plan.first_device + device.index).TargetID;
  return {std::move(simulator), std::move(id), sent};
}

}  // namespace

void Worker::Fire(Device* device, TakenTick taken) {
  Slice* slice = device->slice;
  const Run& run = slice->run();
  const bool shares = !run.plan.own_connections;
  for (;;) {
    const Clock::time_point start = Clock::now();
    const bool no_connection_to_spare = shares && shared_in_flight_ >= kMaxConnections;
    if (no_connection_to_spare) ++taken.dropped;
    if (taken.dropped > 0 && run.stats != nullptr) run.stats->Dropped(taken.dropped);
    if (no_connection_to_spare) {
      if (!scheduler_.Finished(device, Clock::now(), taken)) return;
      continue;
    }
    Transfer* t = nullptr;
    std::string error;
    // A starved process (no memory for a document) fails one delivery, never
    // the simulator or the engine.
    try {
      // Stamps and records carry the wall-clock send time, read only for them.
      const bool recording = ActiveRecorder() != nullptr;
      const auto sent = run.plan.stamp || recording ? std::chrono::system_clock::now()
                                                    : std::chrono::system_clock::time_point();
      std::optional<SendStamp> stamp;
      if (run.plan.stamp) stamp = SendStamp{device->stamped + 1, UtcMillis(sent)};
      Encoded doc = Draw(run, *device, stamp ? &*stamp : nullptr);
      if (doc.ok()) {
        // A document that is not sent takes no number.
        if (stamp) ++device->stamped;
        Delivery delivery(run.log, run.stats, run.destination.Get(), std::move(doc.body), taken.grid, start);
        if (recording) delivery.RecordAs(SenderOf(run, *device, sent));
        t = new Transfer(std::move(delivery), device);
      } else {
        run.log.Error("Error marshalling JSON:", doc.error);
      }
    } catch (const std::exception& e) {
      LogStarved(run, e);
    }
    if (t != nullptr) {
      ++slice->in_flight;
      if (shares) ++shared_in_flight_;
      Send(t);
      return;
    }
    if (!scheduler_.Finished(device, Clock::now(), taken)) return;
  }
}

void Worker::LogStarved(const Run& run, const std::exception& e) {
  try {
    const std::string url = run.destination.Get()->url();
    run.log.Error(kSendingData, MaskPasswords("Post \"" + MaskPassword(url) + "\": " + e.what(), {url}));
  } catch (const std::exception&) {
    // Not even the line could be made: it is lost, as a failed write would be.
  }
}

void Worker::Send(Transfer* t) {
  const Clock::time_point now = Clock::now();
  const Run* run = t->device != nullptr ? &t->device->slice->run() : nullptr;
  if (run != nullptr && run->deliver) {
    try {
      t->helper = std::thread([this, t, deliver = run->deliver, address = run->destination.Get()->address()] {
        deliver(address, t->delivery.body());
        Post(Command{Command::kHelperDone, nullptr, nullptr, t});
      });
    } catch (const std::system_error&) {
      End(t);
    }
    return;
  }
  if (free_.empty()) free_.push_back(std::make_unique<EasyHandle>());
  t->easy = free_.back().release();
  free_.pop_back();
  if (!t->delivery.Begin(*t->easy, now)) return End(t);
  if (t->device != nullptr && t->device->slice->run().plan.own_connections) {
    if (!t->device->connections) t->device->connections = NewConnectionCache();
    t->easy->UseConnectionsOf(t->device->connections.get());
  }
  curl_easy_setopt(t->easy->get(), CURLOPT_PRIVATE, t);
  if (curl_multi_add_handle(multi_, t->easy->get()) != CURLM_OK) {
    t->easy->Release();
    t->delivery.Abandon(FailureKind::kRequest, curl_easy_strerror(CURLE_FAILED_INIT), now);
    End(t);
  }
}

void Worker::CollectDone() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const CURLcode code = msg->data.result;
    Transfer* t = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t);
    curl_multi_remove_handle(multi_, easy);
    if (!t->delivery.Next(*t->easy, code, Clock::now())) {
      End(t);
      continue;
    }
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      t->easy->Release();
      t->delivery.Abandon(FailureKind::kRequest, curl_easy_strerror(CURLE_FAILED_INIT), Clock::now());
      End(t);
    }
  }
}

void Worker::End(Transfer* t) {
  if (t->easy != nullptr) {
    t->easy->UseConnectionsOf(nullptr);
    free_.emplace_back(t->easy);
  }
  if (t->waiter != nullptr) {
    Transfer::Waiter* waiter = t->waiter;
    delete t;
    // Signalled under the lock: the waiting thread may end the waiter as
    // soon as it can take the lock again.
    std::lock_guard lock(waiter->mu);
    waiter->done = true;
    waiter->done_signal.notify_one();
    return;
  }
  Device* device = t->device;
  delete t;
  Slice* slice = device->slice;
  --slice->in_flight;
  if (!slice->run().plan.own_connections) --shared_in_flight_;
  TakenTick taken;
  if (scheduler_.Finished(device, Clock::now(), taken)) return Fire(device, taken);
  if (slice->stopping && slice->in_flight == 0) FinishSlice(slice);
}

Engine& Engine::Get() {
  static Engine* engine = new Engine();  // never destroyed: deliveries may outlive main
  return *engine;
}

Engine::Engine() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::lock_guard lock(mu_);
  Prepare();
}

std::size_t Engine::Wanted() {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(cores, kMaxEngineThreads);
}

std::optional<std::string> Engine::Prepare() {
  while (workers_.size() < Wanted()) {
    std::string error;
    auto worker = std::make_unique<Worker>(error);
    if (!error.empty()) return error;
    workers_.push_back(worker.release());
    load_.push_back(0);
  }
  return std::nullopt;
}

std::optional<std::string> Engine::Ready() {
  std::lock_guard lock(mu_);
  if (auto error = Prepare()) return error;
  for (Worker* worker : workers_) {
    std::string error;
    if (!worker->Launch(error)) return error;
  }
  return std::nullopt;
}

namespace {

/// Documents per second of `devices` that each send once per `period`.
double FleetRate(uint32_t devices, std::chrono::nanoseconds period) {
  const double seconds = std::chrono::duration<double>(period).count();
  return seconds > 0 ? devices / seconds : devices;
}

}  // namespace

std::size_t ThreadsForFleet(uint32_t devices, std::chrono::nanoseconds period, std::size_t threads) {
  const auto wanted = static_cast<std::size_t>(std::ceil(FleetRate(devices, period) / kDocumentsPerThread));
  return std::clamp<std::size_t>(wanted, 1, std::max<std::size_t>(1, std::min<std::size_t>(threads, devices)));
}

std::vector<std::size_t> Engine::LeastLoaded(std::size_t count) const {
  const std::size_t n = workers_.size();
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = (next_ + k) % n;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return load_[a] < load_[b]; });
  order.resize(count);
  return order;
}

std::shared_ptr<RunningRun> Engine::Start(const Run& wanted) {
  if (Ready().has_value()) return nullptr;
  auto run = std::make_shared<RunningRun>(wanted);
  std::lock_guard lock(mu_);
  const std::size_t n = workers_.size();
  const uint32_t devices = std::max<uint32_t>(1, wanted.plan.devices);
  const std::size_t used = ThreadsForFleet(devices, wanted.period, n);
  std::vector<std::unique_ptr<Slice>> slices(used);
  for (auto& slice : slices) {
    slice = std::make_unique<Slice>();
    slice->running = run;
    slice->devices.reserve(devices / used + 1);
  }
  // Device i goes to slice i % used: neighbours on the grid go to different
  // threads.
  for (uint32_t i = 0; i < devices; ++i) {
    Slice* slice = slices[i % used].get();
    Device& device =
        slice->devices.emplace_back(wanted.start + SpreadOffset(wanted.period, i, devices), wanted.period, slice, i);
    if (auto stream = SeededStream(static_cast<uint32_t>(wanted.position), wanted.plan.first_device + i, wanted.number)) {
      device.stream = std::make_unique<DrawStream>(*stream);
    }
  }
  {
    std::lock_guard run_lock(run->mu);
    run->slices_left = static_cast<int>(used);
  }
  // A single device goes to the first thread, with every one-off delivery,
  // so that simulators of one device share one pool of connections as they
  // always did; fleets go to the threads with the least load.
  run->threads = devices == 1 ? std::vector<std::size_t>{0} : LeastLoaded(used);
  run->rate_per_thread = FleetRate(devices, wanted.period) / static_cast<double>(used);
  for (std::size_t k = 0; k < used; ++k) {
    const std::size_t w = run->threads[k];
    load_[w] += run->rate_per_thread;
    workers_[w]->AddSlice(std::move(slices[k]));
  }
  if (devices > 1) next_ = (run->threads.back() + 1) % n;
  return run;
}

void Engine::Stop(RunningRun& run) {
  {
    std::lock_guard lock(mu_);
    for (Worker* w : workers_) w->StopRun(&run);
  }
  {
    std::unique_lock lock(run.mu);
    run.ended.wait(lock, [&] { return run.slices_left == 0; });
  }
  std::lock_guard lock(mu_);
  for (std::size_t w : run.threads) load_[w] = std::max(0.0, load_[w] - run.rate_per_thread);
  run.threads.clear();
}

void Engine::DeliverOnce(Delivery delivery) {
  if (auto why = Ready()) {
    delivery.Abandon(FailureKind::kRequest, "cannot start the HTTP client's thread: " + *why, Clock::now());
    return;
  }
  Transfer::Waiter waiter;
  auto* t = new Transfer(std::move(delivery), nullptr);
  t->waiter = &waiter;
  {
    std::lock_guard lock(mu_);
    workers_.front()->AddOneOff(t);
  }
  std::unique_lock lock(waiter.mu);
  waiter.done_signal.wait(lock, [&] { return waiter.done; });
}

std::size_t Engine::threads() const {
  std::lock_guard lock(mu_);
  return workers_.size();
}

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

uint64_t DescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace framework
