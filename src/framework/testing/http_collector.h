/*
 * Binds a listener to loopback port 0 and takes the kernel's chosen port. An acceptor thread then
 * starts a worker for each accepted connection. A worker parses each request, asks the responder
 * what to do, records the request under mu_ and wakes WaitForRequests, then writes, withholds or
 * drops the answer. The destructor marks stopping_, shuts down every open socket and the listener
 * so that blocked reads and accept4 return, then joins all threads.
 */
#pragma once

// A stand-in collector for tests: an HTTP/1.1 server on 127.0.0.1 (port 0)
// that records every request exactly as it arrived and answers with a canned
// response. Header-only; one thread per connection, keep-alive honoured.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace framework::testhttp {

/// One request as the collector received it.
struct ReceivedRequest {
  int connection = 0;        // 1 for the first accepted connection, and so on
  std::string request_line;  // without CR LF
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string body;

  /// The value of the first header named `name` (any case), or "".
  std::string Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (Same(key, name)) return value;
    }
    return "";
  }
  bool Has(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return Same(h.first, name); });
  }

 private:
  // Case-insensitive equality; each char is cast to unsigned char because std::tolower of a
  // negative value is undefined.
  static bool Same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  }
};

/// What the collector answers to one request.
struct CannedAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
  std::string body;
  bool hang = false;  // never answer; keep the connection open until the client leaves
  bool hang_up = false;  // close the connection without an answer
};

class HttpCollector {
 public:
  using Responder = std::function<CannedAnswer(const ReceivedRequest&)>;

  // The default responder answers 200 with an empty body.
  explicit HttpCollector(Responder responder = [](const ReceivedRequest&) { return CannedAnswer{}; })
      : responder_(std::move(responder)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // On any failure the constructor returns with port_ 0 and no acceptor thread; the destructor's
    // joinable check allows for that.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }

  ~HttpCollector() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      // Shutting down open connections makes workers blocked in read see end of input and exit.
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(listener_, SHUT_RDWR);
    // The acceptor is joined first, so workers_ no longer grows while the workers are joined.
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : workers_) t.join();
    ::close(listener_);
  }

  HttpCollector(const HttpCollector&) = delete;
  HttpCollector& operator=(const HttpCollector&) = delete;

  uint16_t port() const { return port_; }
  /// "127.0.0.1:<port>", a destination text.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  std::vector<ReceivedRequest> Requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  int Connections() const {
    std::lock_guard lock(mu_);
    return connections_;
  }
  /// Waits up to `limit` until `n` requests have arrived; false if they did not.
  bool WaitForRequests(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
  }

 private:
  void Accept() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mu_);
      // Checked under the same lock the destructor uses, so a connection accepted during teardown
      // is closed instead of getting a worker nobody would shut down.
      if (stopping_) {
        ::close(fd);
        return;
      }
      open_.push_back(fd);
      int id = ++connections_;
      workers_.emplace_back([this, fd, id] { Serve(fd, id); });
    }
  }

  void Serve(int fd, int id) {
    std::string buffer;
    ReceivedRequest req;
    // buffer lives across requests, so bytes of a following request that were read early are kept
    // for the next ReadRequest.
    while (ReadRequest(fd, buffer, req)) {
      req.connection = id;
      // The responder runs without mu_ held, so a slow responder delays only its own connection.
      CannedAnswer answer = responder_(req);
      {
        std::lock_guard lock(mu_);
        requests_.push_back(req);
      }
      arrived_.notify_all();
      if (answer.hang_up) break;
      if (answer.hang) {
        char sink[512];
        // Reads and discards until the client closes or the destructor shuts the socket down.
        while (::read(fd, sink, sizeof sink) > 0) {
        }
        break;
      }
      if (!WriteAll(fd, Format(answer))) break;
    }
    std::lock_guard lock(mu_);
    // The descriptor is removed from open_ under the lock before closing, so the destructor never
    // shuts down a number already closed here.
    open_.erase(std::find(open_.begin(), open_.end(), fd));
    ::close(fd);
  }

  static bool Fill(int fd, std::string& buffer) {
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    // End of input and read errors both end the request.
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }

  /// Reads one request (head and Content-Length body) from `fd`.
  static bool ReadRequest(int fd, std::string& buffer, ReceivedRequest& req) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(fd, buffer)) return false;
    }
    std::string head = buffer.substr(0, end);
    // Drops the head and its four terminator bytes, leaving any body bytes in buffer.
    buffer.erase(0, end + 4);
    req = ReceivedRequest{};
    size_t eol = head.find("\r\n");
    req.request_line = head.substr(0, eol);
    while (eol != std::string::npos) {
      size_t start = eol + 2;
      eol = head.find("\r\n", start);
      std::string line = head.substr(start, eol == std::string::npos ? std::string::npos : eol - start);
      size_t colon = line.find(':');
      // A line without a colon becomes a header whose name is the whole line and whose value is
      // empty.
      std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
      // If the value is all spaces, find_first_not_of returns npos and erase clears it.
      value.erase(0, value.find_first_not_of(' '));
      req.headers.emplace_back(line.substr(0, colon), value);
    }
    size_t length = req.Has("Content-Length") ? std::stoul(req.Header("Content-Length")) : 0;
    // The body length comes from Content-Length alone; without that header the body is empty.
    while (buffer.size() < length) {
      if (!Fill(fd, buffer)) return false;
    }
    req.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
  }

  static std::string Format(const CannedAnswer& answer) {
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " Canned\r\n";
    for (const auto& [key, value] : answer.headers) out += key + ": " + value + "\r\n";
    // Content-Length follows the responder's headers and is computed from the body.
    out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n" + answer.body;
    return out;
  }

  static bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
      ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  Responder responder_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::condition_variable arrived_;
  bool stopping_ = false;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
  std::vector<ReceivedRequest> requests_;
  int connections_ = 0;
};

/// A loopback port on which nothing listens (bound once, then released).
inline uint16_t ClosedLoopbackPort() {
  // Binding to port 0 gets a free port from the kernel. Once the socket is closed, nothing listens
  // there, so connecting to it is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace framework::testhttp
