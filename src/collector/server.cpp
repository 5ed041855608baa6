/*
 * Runs an HTTP listener whose POST handler answers 204 at once and only queues the body with its
 * wall-clock and steady arrival times. A single checker thread, started by the constructor, takes
 * arrivals in order, runs CheckDocument, records the result in the tally and the stamp tally, and
 * writes its lines. All shared state is guarded by mu_, and cv_ signals both new arrivals and
 * finished checks. Serve blocks in the listener and, once Stop ends it, waits until the queue is
 * empty and no check is running; the destructor stops listening, sets done_ and joins the checker.
 */
#include "collector/server.h"

#include <ctime>

#include <httplib.h>

#include "collector/document.h"

namespace collector {

namespace {

constexpr const char* kPath = "/v1/data/vq";

/// Enough workers that every persistent sender connection has its own.
constexpr std::size_t kWorkers = 32;

void MethodNotAllowed(const httplib::Request&, httplib::Response& res) {
  res.status = 405;
  res.set_header("Allow", "POST");
}

}  // namespace

// The millisecond remainder is brought into 0..999 for times before the epoch, where % gives a
// negative value: 1 ms before the epoch yields -1, printed as .999; 42 ms after it prints .042.
std::string FormatLine(std::chrono::system_clock::time_point at, const std::string& target_id,
                       std::size_t bytes, const std::string& problem) {
  using namespace std::chrono;
  std::time_t seconds = system_clock::to_time_t(at);
  auto millis = duration_cast<milliseconds>(at.time_since_epoch()).count() % 1000;
  if (millis < 0) millis += 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char head[64];
  std::snprintf(head, sizeof head, "%s.%03d ", stamp, static_cast<int>(millis));
  return head + (target_id.empty() ? std::string("-") : target_id) + " " +
         std::to_string(bytes) + " bytes " + (problem.empty() ? "ok" : problem);
}

Server::Server(std::ostream& out, std::ostream* arrivals)
    : out_(out), arrivals_(arrivals), http_(std::make_unique<httplib::Server>()) {
  // Replaces the library's default pool with one of kWorkers threads, created per server.
  http_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // Bodies above kMaxBody are refused by the library with 413 before the handler runs.
  http_->set_payload_max_length(kMaxBody);
  // Senders keep their connections: do not force them to reconnect.
  http_->set_keep_alive_max_count(1000000);
  http_->set_keep_alive_timeout(120);
  // The reply is 204 whatever the body holds; the check runs later on the checker thread, so a
  // sender never waits for it.
  http_->Post(kPath, [this](const httplib::Request& req, httplib::Response& res) {
    res.status = 204;
    Receive(req.body);
  });
  // Other methods on the ingest path get 405 with an Allow header; other paths get the library's
  // 404.
  http_->Get(kPath, MethodNotAllowed);
  http_->Put(kPath, MethodNotAllowed);
  http_->Patch(kPath, MethodNotAllowed);
  http_->Delete(kPath, MethodNotAllowed);
  http_->Options(kPath, MethodNotAllowed);
  checker_ = std::thread([this] { CheckLoop(); });
}

Server::~Server() {
  // Listening ends first; done_ is set only afterwards, and the checker returns only on an empty
  // queue, so whatever already arrived is still reported.
  Stop();
  {
    std::lock_guard<std::mutex> lock(mu_);
    done_ = true;
  }
  cv_.notify_all();
  checker_.join();
}

int Server::Bind(const std::string& host, int port) {
  // Port 0 lets the library pick a free port and return it, or -1 when binding fails.
  if (port == 0) return http_->bind_to_any_port(host);
  return http_->bind_to_port(host, port) ? port : -1;
}

void Server::Serve() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A Stop that came first makes Serve return without listening; serving_ tells Stop that the
    // listener is about to start.
    if (stop_asked_) return;
    serving_ = true;
  }
  http_->listen_after_bind();
  std::unique_lock<std::mutex> lock(mu_);
  serving_ = false;
  // checking_ covers an arrival already taken off the queue but not yet reported, so an empty
  // queue alone would not mean all is written.
  cv_.wait(lock, [this] { return queue_.empty() && checking_ == 0; });
}

void Server::Stop() {
  std::unique_lock<std::mutex> lock(mu_);
  if (stop_asked_) return;
  stop_asked_ = true;
  // Serve() may be between its check and the start of listening; the
  // listener can only be shut once it runs, which is a matter of moments.
  while (serving_ && !http_->is_running()) {
    // The lock is released while sleeping, so other threads can take mu_ in the meantime.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.lock();
  }
  lock.unlock();
  http_->stop();
}

std::string Server::Summary() {
  std::lock_guard<std::mutex> lock(mu_);
  return tally_.Table() + stamps_.Table();
}

void Server::Receive(std::string body) {
  // The wall-clock time goes into the printed lines and stamp delays, the steady time into the
  // tally's intervals.
  Arrival arrival{std::move(body), std::chrono::system_clock::now(), Tally::Clock::now()};
  {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back(std::move(arrival));
  }
  cv_.notify_all();
}

void Server::CheckLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    cv_.wait(lock, [this] { return !queue_.empty() || done_; });
    // Only reached empty when done_ is set, so the loop ends after the queue is drained.
    if (queue_.empty()) return;
    Arrival arrival = std::move(queue_.front());
    queue_.pop_front();
    ++checking_;
    lock.unlock();
    // Checking and writing run without the lock, so the handler can keep queueing; only this
    // thread writes the lines, so they keep arrival order.
    Report(arrival);
    lock.lock();
    --checking_;
    cv_.notify_all();
  }
}

void Server::Report(const Arrival& arrival) {
  Verdict verdict = CheckDocument(arrival.body);
  std::string stamp_text;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Devices of a fleet are counted under their simulator, so they share one row; a body naming
    // no simulator is counted under its raw target id, which is empty when the body could not be
    // read.
    tally_.Add(verdict.simulator.empty() ? verdict.target_id : verdict.simulator, verdict.ok(), arrival.steady,
               verdict.device);
    if (verdict.stamp) {
      const StampVerdict checked =
          stamps_.Add(verdict.simulator, verdict.target_id, verdict.stamp->seq, verdict.stamp->sent_at, arrival.wall);
      stamp_text = StampText(verdict.stamp->seq, checked);
    }
  }
  out_ << FormatLine(arrival.wall, verdict.target_id, arrival.body.size(), verdict.problem) << stamp_text
       << std::endl;
  if (arrivals_ != nullptr) {
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     arrival.wall.time_since_epoch()).count();
    *arrivals_ << nanos << ' ' << (verdict.target_id.empty() ? "-" : verdict.target_id) << ' '
               << arrival.body.size() << ' ' << (verdict.ok() ? "ok" : "invalid") << std::endl;
  }
}

}  // namespace collector
