#include "framework/delivery.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "framework/log.h"
#include "framework/testing/http_collector.h"

namespace framework {
namespace {

using testhttp::CannedAnswer;
using testhttp::ClosedLoopbackPort;
using testhttp::HttpCollector;
using testhttp::ReceivedRequest;

/// One log line, its msg and error values unquoted.
struct Entry {
  std::string msg;
  std::string error;
};

/// Reads the value after `key=` in a log line, undoing the quoting.
std::string Field(const std::string& line, const std::string& key) {
  size_t pos = line.find(" " + key + "=");
  if (pos == std::string::npos) return "<missing>";
  pos += key.size() + 2;
  if (line[pos] != '"') return line.substr(pos, line.find(' ', pos) - pos);
  std::string out;
  for (++pos; pos < line.size() && line[pos] != '"'; ++pos) {
    if (line[pos] != '\\') {
      out += line[pos];
      continue;
    }
    char c = line[++pos];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

/// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class DeliveryTest : public ::testing::Test {
 protected:
  DeliveryTest() {
    dir_ = std::filesystem::temp_directory_path() / ("delivery_test." + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "sim.log").string();
    std::filesystem::remove(path_);
    log_.Open(path_.c_str());
  }
  ~DeliveryTest() override {
    SetExchangeLimitForTesting(std::chrono::milliseconds(0));
    std::filesystem::remove_all(dir_);
  }

  void Send(const std::string& address, std::string_view body = R"({"x":1})", const ExtraHeaders& headers = {}) {
    sendToVARN(log_, address, body, headers);
  }

  std::vector<Entry> Log() const {
    std::vector<Entry> out;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) out.push_back({Field(line, "msg"), Field(line, "error")});
    return out;
  }
  std::string RawLog() const {
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Ambient proxy settings must not steer the tests.
  ScopedEnv proxy_upper_{"HTTP_PROXY", nullptr};
  ScopedEnv proxy_lower_{"http_proxy", nullptr};
  ScopedEnv no_proxy_upper_{"NO_PROXY", nullptr};
  ScopedEnv no_proxy_lower_{"no_proxy", nullptr};
  ScopedEnv https_proxy_upper_{"HTTPS_PROXY", nullptr};
  ScopedEnv https_proxy_lower_{"https_proxy", nullptr};
  std::filesystem::path dir_;
  std::string path_;
  Logger log_;
};

TEST_F(DeliveryTest, PostsTheBodyWithExactlyTheExpectedHeaders) {
  struct Case {
    std::string body;
    int status;
  };
  const Case cases[] = {
      {R"({"context":{"target_id":"SmartCity"}})", 200},
      {std::string(1234, 'a'), 200},
      {std::string(2 << 20, 'b'), 200},  // large enough for libcurl to want "Expect: 100-continue"
      {"", 200},
      {"{}", 500},  // any status is a normal end
  };
  for (const Case& c : cases) {
    HttpCollector collector([&](const ReceivedRequest&) { return CannedAnswer{c.status, {}, "oops"}; });
    Send(collector.address(), c.body);
    auto reqs = collector.Requests();
    ASSERT_EQ(reqs.size(), 1u) << c.body.size();
    const ReceivedRequest& r = reqs[0];
    EXPECT_EQ(r.request_line, "POST /v1/data/vq HTTP/1.1");
    EXPECT_EQ(r.Header("Host"), collector.address());
    EXPECT_EQ(r.Header("User-Agent").rfind("libcurl/", 0), 0u) << r.Header("User-Agent");
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.Header("Accept-Encoding"), "gzip");
    for (const char* absent : {"Expect", "Accept", "Transfer-Encoding", "Authorization", "Proxy-Connection"}) {
      EXPECT_FALSE(r.Has(absent)) << absent;
    }
    EXPECT_EQ(r.headers.size(), 5u);
    EXPECT_TRUE(r.body == c.body) << "body of " << c.body.size() << " bytes differs";
  }
  EXPECT_EQ(RawLog(), "");
}

TEST_F(DeliveryTest, FailedExchangeIsLoggedWithTheUrl) {
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  for (const std::string& address : {closed, std::string(), std::string(":8100"), std::string("user@")}) {
    std::filesystem::resize_file(path_, 0);
    Send(address);
    auto log = Log();
    ASSERT_EQ(log.size(), 1u) << address;
    EXPECT_EQ(log[0].msg, "Error sending data to VARN:");
    const std::string prefix = "Post \"http://" + address + "/v1/data/vq\": ";
    EXPECT_EQ(log[0].error.rfind(prefix, 0), 0u) << log[0].error;
    EXPECT_GT(log[0].error.size(), prefix.size());
  }
}

TEST_F(DeliveryTest, UnparsableDestinationIsLoggedAndNothingIsSent) {
  HttpCollector collector;
  const std::string ok = collector.address();
  struct Case {
    std::string address;
    std::string shown;  // the URL as the error shows it
  };
  const Case cases[] = {
      {ok + " x", ok + " x"},
      {"127.0.0.1 :" + std::to_string(collector.port()), "127.0.0.1 :" + std::to_string(collector.port())},
      {ok + "/a b", ok + "/a b"},
      {"127.0.0.1:99999", "127.0.0.1:99999"},
      {"127.0.0.1:80a", "127.0.0.1:80a"},
      {"[::1]x", "[::1]x"},
      {ok + "\n", ok + "\n"},
      {"user:secret@127.0.0.1:70000", "user:***@127.0.0.1:70000"},
      {"user:se cret@" + ok, "user:***@" + ok},
  };
  for (const Case& c : cases) {
    std::filesystem::resize_file(path_, 0);
    Send(c.address);
    auto log = Log();
    ASSERT_EQ(log.size(), 1u) << c.address;
    EXPECT_EQ(log[0].msg, "Error creating HTTP request:");
    const std::string prefix = "parse \"http://" + c.shown + "/v1/data/vq\": ";
    EXPECT_EQ(log[0].error.rfind(prefix, 0), 0u) << log[0].error;
    EXPECT_EQ(RawLog().find("secret"), std::string::npos);
  }
  EXPECT_EQ(collector.Connections(), 0);
}

TEST_F(DeliveryTest, FollowsRedirectsWithTheRightMethod) {
  struct Case {
    int status;
    const char* location;
    const char* second_line;  // nullptr: no second request
    bool body_again;
  };
  const Case cases[] = {
      {307, "/next", "POST /next HTTP/1.1", true},
      {308, "/next", "POST /next HTTP/1.1", true},
      {301, "/next", "GET /next HTTP/1.1", false},
      {302, "/next", "GET /next HTTP/1.1", false},
      {303, "/next", "GET /next HTTP/1.1", false},
      {302, nullptr, nullptr, false},  // no location: the final answer
      {300, "/next", nullptr, false},
  };
  const std::string body = R"({"a":"b"})";
  for (const Case& c : cases) {
    HttpCollector collector([&](const ReceivedRequest& r) {
      CannedAnswer a;
      if (r.request_line.find("/v1/data/vq") != std::string::npos) {
        a.status = c.status;
        if (c.location) a.headers.push_back({"Location", c.location});
        a.body = "moved";
      }
      return a;
    });
    Send(collector.address(), body);
    auto reqs = collector.Requests();
    ASSERT_EQ(reqs.size(), c.second_line ? 2u : 1u) << c.status;
    if (c.second_line) {
      const ReceivedRequest& r = reqs[1];
      EXPECT_EQ(r.request_line, c.second_line);
      EXPECT_EQ(r.body, c.body_again ? body : "");
      EXPECT_EQ(r.Has("Content-Length"), c.body_again);
      EXPECT_EQ(r.Has("Content-Type"), c.body_again);
      EXPECT_EQ(r.Header("Host"), collector.address());
    }
  }
  EXPECT_EQ(RawLog(), "");
}

TEST_F(DeliveryTest, ExtraHeadersGoToTheCollectorAndNeverToAnotherOrigin) {
  HttpCollector elsewhere;
  struct Case {
    std::string location;  // of a 307 answer; empty: none
    bool second_has_token;
  };
  const Case cases[] = {
      {"", false},
      {"/next", true},
      {"http://" + elsewhere.address() + "/v1/data/vq", false},
  };
  const ExtraHeaders headers = {{"Authorization", "Bearer t0k"}, {"X-API-Key", "k1"}};
  for (const Case& c : cases) {
    HttpCollector collector([&](const ReceivedRequest& r) {
      CannedAnswer a;
      if (!c.location.empty() && r.request_line.find("/v1/data/vq") != std::string::npos) {
        a.status = 307;
        a.headers.push_back({"Location", c.location});
      }
      return a;
    });
    const size_t elsewhere_before = elsewhere.Requests().size();
    Send(collector.address(), R"({"x":1})", headers);
    auto reqs = collector.Requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer t0k");
    EXPECT_EQ(reqs[0].Header("X-API-Key"), "k1");
    EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
    if (c.location.empty()) continue;
    const ReceivedRequest second =
        reqs.size() > 1 ? reqs[1] : elsewhere.Requests().at(elsewhere_before);
    EXPECT_EQ(second.Has("Authorization"), c.second_has_token) << c.location;
    EXPECT_EQ(second.Has("X-API-Key"), c.second_has_token) << c.location;
  }
  EXPECT_EQ(RawLog(), "");
}

TEST_F(DeliveryTest, HttpsProxySettingsLeavePlainHttpAlone) {
  HttpCollector proxy, collector;
  ScopedEnv https_proxy("HTTPS_PROXY", ("http://" + proxy.address()).c_str());
  // Not loopback by name, so a proxy would apply; libcurl resolves it to
  // loopback itself, so nothing leaves the machine either way.
  Send("http://collector.localhost:" + collector.address().substr(collector.address().find(':') + 1));
  EXPECT_EQ(proxy.Requests().size(), 0u);
  EXPECT_EQ(collector.Requests().size(), 1u);
  EXPECT_EQ(RawLog(), "");
}

TEST_F(DeliveryTest, StopsAfterTenRequests) {
  for (int redirects : {9, 10}) {
    std::atomic<int> seen{0};
    HttpCollector collector([&](const ReceivedRequest&) {
      CannedAnswer a;
      if (++seen <= redirects) {
        a.status = 307;
        a.headers.push_back({"Location", "/hop" + std::to_string(seen.load())});
      }
      return a;
    });
    std::filesystem::resize_file(path_, 0);
    Send(collector.address());
    EXPECT_EQ(collector.Requests().size(), 10u);
    auto log = Log();
    if (redirects == 9) {
      EXPECT_TRUE(log.empty());
      continue;
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].msg, "Error sending data to VARN:");
    EXPECT_EQ(log[0].error, "Post \"http://" + collector.address() + "/hop9\": stopped after 10 redirects");
  }
}

TEST_F(DeliveryTest, UserInformationBecomesBasicAuthorizationAndIsMaskedInErrors) {
  HttpCollector collector;
  Send("user:pass@" + collector.address());
  auto reqs = collector.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Authorization"), "Basic dXNlcjpwYXNz");
  EXPECT_EQ(reqs[0].Header("Host"), collector.address());
  EXPECT_EQ(RawLog(), "");

  // The next delivery from the same thread carries no credentials of its own.
  Send(collector.address());
  reqs = collector.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_FALSE(reqs[1].Has("Authorization"));

  const std::string closed = "127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  Send("user:secret@" + closed);
  auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].error.rfind("Post \"http://user:***@" + closed + "/v1/data/vq\": ", 0), 0u) << log[0].error;
  EXPECT_EQ(RawLog().find("secret"), std::string::npos);
}

TEST_F(DeliveryTest, GoesThroughTheProxyFromTheEnvironment) {
  struct Case {
    const char* upper;
    const char* lower;
    const char* destination;
    const char* request_line;
    const char* host;
  };
  const Case cases[] = {
      {"P", nullptr, "collector.invalid:8100", "POST http://collector.invalid:8100/v1/data/vq HTTP/1.1",
       "collector.invalid:8100"},
      {"P", nullptr, "[fd00::1]:8100", "POST http://[fd00::1]:8100/v1/data/vq HTTP/1.1", "[fd00::1]:8100"},
      {nullptr, "P", "collector.invalid", "POST http://collector.invalid/v1/data/vq HTTP/1.1", "collector.invalid"},
      // libcurl leaves the default port out of the absolute form, not out of Host.
      {"P", "ignored", "collector.invalid:80", "POST http://collector.invalid/v1/data/vq HTTP/1.1",
       "collector.invalid:80"},
  };
  HttpCollector proxy;
  const std::string proxy_url = "http://" + proxy.address();
  const std::string closed_proxy = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  for (const Case& c : cases) {
    ScopedEnv upper("HTTP_PROXY", c.upper ? proxy_url.c_str() : nullptr);
    ScopedEnv lower("http_proxy", c.lower ? (c.upper ? closed_proxy.c_str() : proxy_url.c_str()) : nullptr);
    size_t before = proxy.Requests().size();
    Send(c.destination);
    auto reqs = proxy.Requests();
    ASSERT_EQ(reqs.size(), before + 1) << c.destination;
    EXPECT_EQ(reqs.back().request_line, c.request_line);
    EXPECT_EQ(reqs.back().Header("Host"), c.host);
  }
  EXPECT_EQ(RawLog(), "");
}

TEST_F(DeliveryTest, LoopbackDestinationsBypassTheProxy) {
  HttpCollector proxy;
  HttpCollector collector;
  ScopedEnv env("HTTP_PROXY", ("http://" + proxy.address()).c_str());
  Send(collector.address());
  Send("localhost:" + std::to_string(collector.port()));
  EXPECT_EQ(collector.Requests().size(), 2u);
  EXPECT_EQ(proxy.Requests().size(), 0u);
}

TEST_F(DeliveryTest, HungCollectorIsCutOffByTheExchangeLimit) {
  HttpCollector collector([](const ReceivedRequest&) {
    CannedAnswer a;
    a.hang = true;
    return a;
  });
  SetExchangeLimitForTesting(std::chrono::milliseconds(200));
  Send(collector.address());
  auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].msg, "Error sending data to VARN:");
  EXPECT_EQ(log[0].error.rfind("Post \"http://" + collector.address() + "/v1/data/vq\": ", 0), 0u);
  EXPECT_EQ(collector.Requests().size(), 1u);
}

TEST_F(DeliveryTest, ReusesOneConnectionWhateverTheAnswerBody) {
  for (const char* answer : {"", "accepted"}) {
    HttpCollector collector([&](const ReceivedRequest&) { return CannedAnswer{200, {}, answer}; });
    Send(collector.address());
    Send(collector.address());
    ASSERT_EQ(collector.Requests().size(), 2u);
    EXPECT_EQ(collector.Connections(), 1) << '"' << answer << '"';
  }
}

TEST_F(DeliveryTest, ThreadsShareThePool) {
  HttpCollector collector;
  for (int t = 0; t < 3; ++t) std::thread([&] { Send(collector.address()); }).join();
  ASSERT_EQ(collector.Requests().size(), 3u);
  EXPECT_EQ(collector.Connections(), 1);
}

TEST_F(DeliveryTest, ConcurrentDeliveriesAllArrive) {
  HttpCollector collector;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) Send(collector.address(), std::to_string(t * 10 + i));
    });
  }
  for (auto& t : threads) t.join();
  auto reqs = collector.Requests();
  ASSERT_EQ(reqs.size(), 30u);
  std::map<std::string, int> bodies;
  for (const auto& r : reqs) ++bodies[r.body];
  EXPECT_EQ(bodies.size(), 30u);
  EXPECT_LE(collector.Connections(), 6);
  EXPECT_EQ(RawLog(), "");
}

TEST_F(DeliveryTest, AnswerBodiesAreReadOnlyUpToTheCap) {
  struct Case {
    size_t body;
    int connections;  // for two deliveries
  };
  // Up to 4 KiB is read and the connection kept; a longer body is left
  // unread and its connection closed. Neither is a failure.
  const Case cases[] = {{0, 1}, {4096, 1}, {4097, 2}, {8 << 20, 2}};
  for (const Case& c : cases) {
    HttpCollector collector([&](const ReceivedRequest&) { return CannedAnswer{200, {}, std::string(c.body, 'x')}; });
    Send(collector.address());
    Send(collector.address());
    EXPECT_EQ(collector.Requests().size(), 2u) << c.body;
    EXPECT_EQ(collector.Connections(), c.connections) << c.body;
  }
  EXPECT_EQ(RawLog(), "");
}

/// A collector (cpp-httplib) whose answer bodies never end: endless chunks,
/// or one byte now and then of a long declared length. It stops writing as
/// soon as the client has gone.
class EndlessCollector {
 public:
  explicit EndlessCollector(bool chunked) {
    server_.Post("/v1/data/vq", [this, chunked](const httplib::Request&, httplib::Response& response) {
      auto provide = [this, chunked](size_t, httplib::DataSink& sink) {
        std::string chunk(chunked ? 16384 : 1, 'x');
        while (!stopping_ && sink.is_writable()) {
          if (!sink.write(chunk.data(), chunk.size())) break;
          written_ += chunk.size();
          if (!chunked) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;  // the client has gone (or the test ends): drop the connection
      };
      if (chunked) {
        response.set_chunked_content_provider("application/octet-stream", provide);
      } else {
        response.set_content_provider(size_t{1} << 30, "application/octet-stream",
                                      [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                        return provide(offset, sink);
                                      });
      }
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~EndlessCollector() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  size_t written() const { return written_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> written_{0};
};

TEST_F(DeliveryTest, AnswersWhoseBodiesNeverEndAreNoFailure) {
  SetExchangeLimitForTesting(std::chrono::milliseconds(1500));
  for (bool chunked : {true, false}) {
    EndlessCollector collector(chunked);
    Send(collector.address());
    EXPECT_EQ(RawLog(), "") << (chunked ? "endless chunks" : "trickle");
  }
}

TEST_F(DeliveryTest, ProxyPasswordsNeverReachTheLog) {
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  // libcurl quotes some proxy settings whole in its error texts.
  const std::string proxies[] = {
      "foo://user:secret@" + closed,
      "http://user:secret@" + closed,
      "user:s%65cret@" + closed,
      "http://user:secret@[::1" + closed,
      "http://user:secret@ bad host",
  };
  for (const std::string& proxy : proxies) {
    std::filesystem::resize_file(path_, 0);
    ScopedEnv env("HTTP_PROXY", proxy.c_str());
    Send("owner:hidden@collector.invalid:8100");
    auto log = Log();
    ASSERT_EQ(log.size(), 1u) << proxy;
    EXPECT_EQ(log[0].error.rfind("Post \"http://owner:***@collector.invalid:8100/v1/data/vq\": ", 0), 0u)
        << log[0].error;
    for (const char* secret : {"secret", "s%65cret", "hidden"}) {
      EXPECT_EQ(RawLog().find(secret), std::string::npos) << proxy << ": " << log[0].error;
    }
  }
}

/// Holds every free descriptor (up to a lowered limit) for its lifetime.
class DescriptorDrought {
 public:
  DescriptorDrought() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::dup(2)) >= 0;) held_.push_back(fd);
  }
  ~DescriptorDrought() {
    for (int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> held_;
};

TEST_F(DeliveryTest, RunningOutOfDescriptorsIsNamedInTheLog) {
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  Send(closed);  // libcurl and the client are set up while descriptors are free
  std::filesystem::resize_file(path_, 0);
  {
    DescriptorDrought drought;
    Send(closed);
    Send(closed);
  }
  auto log = Log();
  ASSERT_EQ(log.size(), 2u);
  for (const Entry& e : log) {
    EXPECT_EQ(e.msg, "Error sending data to VARN:");
    EXPECT_NE(e.error.find(": no free file descriptor (Too many open files)"), std::string::npos) << e.error;
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
/// Lowers the address-space limit to what the process uses now plus
/// `spare`; true when a new thread then cannot be made (an emulator may
/// ignore the limit).
bool StarveThreads(rlimit& saved, size_t spare) {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  ::getrlimit(RLIMIT_AS, &saved);
  rlimit low = saved;
  low.rlim_cur = pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) + spare;
  if (::setrlimit(RLIMIT_AS, &low) != 0) return false;
  try {
    std::thread([] {}).join();
  } catch (const std::system_error&) {
    return true;
  }
  ::setrlimit(RLIMIT_AS, &saved);
  return false;
}

/// In a fresh process: a delivery that cannot get the client's thread fails
/// like any other, and the next one, with memory back, gets it.
void DeliverWithoutAThread(Logger& log, const std::string& path, const std::string& closed) {
  rlimit saved{};
  if (!StarveThreads(saved, 2 << 20)) ::_exit(2);
  sendToVARN(log, closed, "{}");
  ::setrlimit(RLIMIT_AS, &saved);
  sendToVARN(log, closed, "{}");
  std::ifstream in(path);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  bool starved = first.find("cannot start the HTTP client's thread: Resource temporarily unavailable") !=
                 std::string::npos;
  bool connected = second.find("Couldn't connect to server") != std::string::npos ||
                   second.find("Connection refused") != std::string::npos;
  if (!starved || !connected) {
    fprintf(stderr, "first: %s\nsecond: %s\n", first.c_str(), second.c_str());
    ::_exit(1);
  }
  ::_exit(0);
}

TEST_F(DeliveryTest, NoThreadForTheClientFailsOneDeliveryOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  int status = -1;
  auto exited = [&](int s) {
    status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return status == 0 || status == 2;
  };
  EXPECT_EXIT(DeliverWithoutAThread(log_, path_, closed), exited, "");
  if (status == 2) GTEST_SKIP() << "an address-space limit does not stop thread creation here";
}
#endif

}  // namespace
}  // namespace framework
