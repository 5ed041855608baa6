#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "collector/stamps.h"
#include "collector/tally.h"

namespace httplib {
class Server;
}

namespace collector {

/// The stand-in collector: accepts documents on POST /v1/data/vq, answers
/// 204 at once and checks each document afterwards on a thread of its own,
/// printing one line per document.
class Server {
 public:
  /// Lines go to `out`; when `arrivals` is given, one machine-readable line
  /// per document goes there too: arrival time in nanoseconds since the
  /// epoch, target id ("-" if none), byte count, "ok" or "invalid".
  explicit Server(std::ostream& out, std::ostream* arrivals = nullptr);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Binds to host and port (port 0 picks a free one); returns the port, or
  /// -1 when the address cannot be bound.
  int Bind(const std::string& host, int port);

  /// Serves until Stop(), then finishes checking what has arrived.
  void Serve();

  /// Ends Serve(); safe from any thread, also before Serve() has begun.
  void Stop();

  /// The per-simulator summary of everything checked so far.
  std::string Summary();

 private:
  struct Arrival {
    std::string body;
    std::chrono::system_clock::time_point wall;
    Tally::Clock::time_point steady;
  };

  void Receive(std::string body);
  void CheckLoop();
  void Report(const Arrival& arrival);

  std::ostream& out_;
  std::ostream* arrivals_;
  std::unique_ptr<httplib::Server> http_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Arrival> queue_;  // guarded by mu_
  int checking_ = 0;           // guarded by mu_; documents being checked
  bool serving_ = false;       // guarded by mu_
  bool stop_asked_ = false;    // guarded by mu_
  bool done_ = false;          // guarded by mu_; the checker may end
  Tally tally_;                // guarded by mu_
  StampTally stamps_;          // guarded by mu_
  std::thread checker_;
};

/// One printed line: local time with milliseconds, target id, byte count,
/// then "ok" or the problem.
std::string FormatLine(std::chrono::system_clock::time_point at, const std::string& target_id,
                       std::size_t bytes, const std::string& problem);

}  // namespace collector
