// HTTPS delivery as an operator meets it: the whole program, started with a
// file of command lines, sends to Debian's nginx with TLS on loopback, with a
// certificate authority, server and client certificates the test makes with
// the openssl command, and once through Debian's squid as a CONNECT proxy.
// Each test skips when one of those programs is missing; scripts/tls
// installs them and lets none skip.
//
// How the proxied request gets through squid without leaving loopback and
// without breaking the rule that loopback destinations always go direct:
// the destination is "collector.localhost". The program's rule treats only
// "localhost" and loopback addresses as loopback, so it sends this name to
// the proxy named by HTTPS_PROXY; squid maps it to 127.0.0.1 through a hosts
// file of its own (and asks no name server but 127.0.0.1). Were the request
// ever sent direct, libcurl resolves every *.localhost name to loopback by
// itself, without asking any name server, so nothing can leave this machine.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kelvardo/child_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelvardo::testchild::Child;
using kelvardo::testchild::ChildOptions;
using kelvardo::testchild::ReadFile;
using kelvardo::testchild::TempDir;

/// The token nginx asks for, and the part of it that must show nowhere.
constexpr const char* kSecret = "kv-s3cret-7f3a9c";
const std::string kToken = std::string("Bearer ") + kSecret;

/// Longest wait for a server to come up or for deliveries to arrive.
constexpr auto kPatience = 60s;

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

/// Where `name` is installed (PATH, then the system folders), or "".
std::string Find(const std::string& name) {
  std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin";
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    fs::path candidate = fs::path(dir) / name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

/// Runs a command to its end with its output added to `log`; true on status 0.
bool Run(const std::vector<std::string>& argv, const fs::path& log) {
  Child command({.program = argv.front(), .args = {argv.begin() + 1, argv.end()}});
  const int status = command.Finish();
  std::ofstream(log, std::ios::binary | std::ios::app) << command.out << command.err;
  return status == 0;
}

/// A loopback port nothing listens on right now.
int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), len);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

bool Listening(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(s);
  return ok;
}

/// Waits until `done` holds, for kPatience at most.
bool Eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

/// A server or the program in the background: a process group of its own,
/// standard input empty, standard output and error into the files `out` and
/// `err`, no proxy but the ones `env` names.
ChildOptions Background(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                        const fs::path& out, const fs::path& err, const std::vector<std::string>& env = {}) {
  return {.program = program,
          .args = args,
          .cwd = cwd,
          .env = env,
          .input = kelvardo::testchild::Input::kEmpty,
          .out_file = out,
          .err_file = err,
          .own_group = true};
}

/// The certificates: a CA, another CA nobody trusts, a server certificate
/// for localhost and collector.localhost (not 127.0.0.1) and a client
/// certificate, all signed by the first CA.
struct Pki {
  explicit Pki(const fs::path& dir) : dir(dir) {}

  bool Make(const std::string& openssl) {
    const fs::path log = dir / "openssl.log";
    auto key_and_request = [&](const std::string& name, const std::string& subject, bool self_signed) {
      std::vector<std::string> argv{openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                    "-keyout", Path(name + ".key"), "-subj", subject, "-out"};
      argv.push_back(Path(self_signed ? name + ".pem" : name + ".csr"));
      if (self_signed) argv.insert(argv.end(), {"-x509", "-days", "2"});
      return Run(argv, log);
    };
    auto sign = [&](const std::string& name, const std::string& extension) {
      Write(dir / (name + ".ext"), extension + "\n");
      return Run({openssl, "x509", "-req", "-in", Path(name + ".csr"), "-CA", Path("ca.pem"), "-CAkey", Path("ca.key"),
                  "-CAcreateserial", "-days", "2", "-extfile", Path(name + ".ext"), "-out", Path(name + ".pem")},
                 log);
    };
    return key_and_request("ca", "/CN=Kelvardo Test CA", true) &&
           key_and_request("other", "/CN=Some Other CA", true) &&
           key_and_request("server", "/CN=localhost", false) &&
           sign("server", "subjectAltName=DNS:localhost,DNS:collector.localhost") &&
           key_and_request("client", "/CN=device-1", false) && sign("client", "extendedKeyUsage=clientAuth");
  }
  std::string Path(const std::string& file) const { return (dir / file).string(); }

  fs::path dir;
};

/// Debian's nginx with a configuration of its own, on loopback ports:
/// `token` and `token2` answer 204 to a POST carrying the bearer token and
/// 401 to any other, `mutual` asks for a client certificate of the CA (400
/// without one), `plain` is the token server over plain HTTP. Each request
/// is logged as "port host status connection requests-on-it".
struct Nginx {
  ~Nginx() {
    if (process) process->Stop();
  }
  bool Start(const std::string& nginx, const fs::path& dir, const Pki& pki) {
    log = dir / "access.log";
    const std::string cert = "ssl_certificate " + pki.Path("server.pem") + "; ssl_certificate_key " +
                             pki.Path("server.key") + ";\n";
    std::ostringstream conf;
    conf << "daemon off; master_process off; worker_processes 1;\n"
         << "pid " << (dir / "nginx.pid").string() << ";\n"
         << "error_log " << (dir / "error.log").string() << ";\n"
         << "events { worker_connections 256; }\n"
         << "http {\n"
         << "  log_format tls '$server_port $host $status $connection $connection_requests';\n"
         << "  access_log " << log.string() << " tls;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
      conf << "  " << temp << "_temp_path " << (dir / temp).string() << ";\n";
    }
    conf << "  server {\n"
         << "    listen 127.0.0.1:" << token << " ssl; listen 127.0.0.1:" << token2 << " ssl;\n"
         << "    listen 127.0.0.1:" << plain << ";\n"
         << "    " << cert << "    location = /v1/data/vq {\n"
         << "      if ($http_authorization != \"" << kToken << "\") { return 401; }\n"
         << "      return 204;\n    }\n  }\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << mutual << " ssl;\n"
         << "    " << cert << "    ssl_client_certificate " << pki.Path("ca.pem") << "; ssl_verify_client on;\n"
         << "    location = /v1/data/vq { return 204; }\n  }\n"
         << "}\n";
    Write(dir / "nginx.conf", conf.str());
    process = std::make_unique<Child>(Background(
        nginx, {"-p", dir.string(), "-c", (dir / "nginx.conf").string(), "-e", (dir / "error.log").string()}, dir,
        dir / "nginx.out", dir / "nginx.err"));
    return Eventually([&] { return Listening(token) && Listening(mutual) && Listening(plain); });
  }

  /// Logged requests as "port host status connection requests".
  std::vector<std::vector<std::string>> Requests() const {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(ReadFile(log));
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::vector<std::string> fields;
      for (std::string w; words >> w;) fields.push_back(w);
      if (fields.size() == 5) lines.push_back(fields);
    }
    return lines;
  }
  /// The requests on `port` for `host` answered `status`.
  std::vector<std::vector<std::string>> Matching(int port, const std::string& host, int status) const {
    std::vector<std::vector<std::string>> found;
    for (auto& r : Requests()) {
      if (r[0] == std::to_string(port) && r[1] == host && r[2] == std::to_string(status)) found.push_back(r);
    }
    return found;
  }

  int token = FreePort(), token2 = FreePort(), mutual = FreePort(), plain = FreePort();
  fs::path log;
  std::unique_ptr<Child> process;
};

/// Debian's squid as a CONNECT proxy on loopback that knows one name,
/// collector.localhost, from a hosts file of its own.
struct Squid {
  ~Squid() {
    if (process) process->Stop();
  }
  bool Start(const std::string& squid, const fs::path& dir) {
    fs::create_directories(dir);
    // Run by root, squid works as another user, which must reach its files.
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir.parent_path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    log = dir / "access.log";
    Write(dir / "hosts", "127.0.0.1 collector.localhost\n");
    std::ostringstream conf;
    conf << "http_port 127.0.0.1:" << port << "\n"
         << "pid_filename " << (dir / "squid.pid").string() << "\n"
         << "access_log stdio:" << log.string() << "\n"
         << "cache_log " << (dir / "cache.log").string() << "\n"
         << "cache_store_log none\ncache deny all\npinger_enable off\nshutdown_lifetime 0 seconds\n"
         << "hosts_file " << (dir / "hosts").string() << "\n"
         << "dns_nameservers 127.0.0.1\n"
         << "coredump_dir " << dir.string() << "\n"
         << "acl collector dstdomain collector.localhost\n"
         << "acl CONNECT method CONNECT\n"
         << "http_access allow CONNECT collector\n"
         << "http_access deny all\n";
    Write(dir / "squid.conf", conf.str());
    process = std::make_unique<Child>(
        Background(squid, {"-N", "-f", (dir / "squid.conf").string()}, dir, dir / "squid.out", dir / "squid.err"));
    return Eventually([&] { return Listening(port); });
  }

  int port = FreePort();
  fs::path log;
  std::unique_ptr<Child> process;
};

/// What one run of the program left behind.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;  // every file of its working directory, by name
  std::string metrics;

  std::string Log(const std::string& simulator) const {
    auto it = files.find(simulator + ".log");
    return it == files.end() ? "" : it->second;
  }
};

class HttpsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* tool : {"openssl", "nginx", "squid"}) {
      if (Find(tool).empty()) {
        missing_ = std::string(tool) + " is not installed (scripts/tls installs openssl, nginx-light and squid)";
        return;
      }
    }
    root_ = new TempDir("kelvardo-https");
    pki_ = new Pki(root_->path);
    nginx_ = new Nginx();
    fs::create_directories(root_->path / "nginx");
    if (!pki_->Make(Find("openssl"))) {
      missing_ = "openssl could not make the certificates: " + ReadFile(root_->path / "openssl.log");
    } else if (!nginx_->Start(Find("nginx"), root_->path / "nginx", *pki_)) {
      missing_ = "nginx did not start: " + ReadFile(root_->path / "nginx" / "error.log");
    }
  }
  static void TearDownTestSuite() {
    delete squid_;
    delete nginx_;
    delete pki_;
    delete root_;
  }
  void SetUp() override {
    if (missing_.empty()) return;
    // The CI stage that installs them must not pass by skipping.
    if (std::getenv("KELVARDO_TLS_REQUIRED") != nullptr) FAIL() << missing_;
    GTEST_SKIP() << missing_;
  }

  /// Starts squid for the test that needs it.
  static bool StartSquid() {
    squid_ = new Squid();
    return squid_->Start(Find("squid"), root_->path / "squid");
  }

  /// Runs the program with `options` and the command lines `commands`
  /// (from a file outside its working directory) until `done` holds, then
  /// ends it with SIGTERM as a service manager would.
  static Result RunProgram(const std::string& name, std::vector<std::string> options, const std::string& commands,
                           const std::function<bool(const fs::path& cwd)>& done,
                           const std::vector<std::string>& env = {}) {
    const fs::path dir = root_->path / name;
    const fs::path cwd = dir / "cwd";
    fs::create_directories(cwd);
    Write(dir / "commands", commands);
    const int metrics_port = FreePort();
    std::vector<std::string> args{"--metrics", "127.0.0.1:" + std::to_string(metrics_port), "--run",
                                  (dir / "commands").string()};
    args.insert(args.end(), options.begin(), options.end());
    Result result;
    {
      Child program(Background(KELVARDO_BINARY, args, cwd, dir / "out", dir / "err", env));
      EXPECT_TRUE(Eventually([&] { return program.Exited() || done(cwd); })) << ReadFile(dir / "err");
      httplib::Client client("127.0.0.1", metrics_port);
      if (auto answer = client.Get("/metrics")) result.metrics = answer->body;
      result.status = program.Stop();
    }
    result.out = ReadFile(dir / "out");
    result.err = ReadFile(dir / "err");
    for (const auto& entry : fs::directory_iterator(cwd)) {
      result.files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return result;
  }

  /// The secret shows in no file the run wrote, in no output and in no figure.
  static void ExpectSecretKept(const Result& result) {
    EXPECT_EQ(result.out.find(kSecret), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find(kSecret), std::string::npos) << result.err;
    EXPECT_EQ(result.metrics.find(kSecret), std::string::npos);
    for (const auto& [file, text] : result.files) EXPECT_EQ(text.find(kSecret), std::string::npos) << file;
  }

  /// The value of one series in the metrics text, or -1 when it is missing.
  static double Figure(const std::string& metrics, const std::string& series) {
    size_t at = metrics.find("\n" + series + " ");
    return at == std::string::npos ? -1 : std::atof(metrics.c_str() + at + series.size() + 2);
  }

  static std::string Https(const std::string& host, int port) { return "https://" + host + ":" + std::to_string(port); }

  static inline std::string missing_;
  static inline TempDir* root_ = nullptr;
  static inline Pki* pki_ = nullptr;
  static inline Nginx* nginx_ = nullptr;
  static inline Squid* squid_ = nullptr;
};

TEST_F(HttpsTest, TrustedCollectorsWithTokenClientCertificateAndProxy) {
  ASSERT_TRUE(StartSquid()) << ReadFile(root_->path / "squid" / "cache.log");
  const Nginx& n = *nginx_;
  const std::string set_token = " Authorization '" + kToken + "'\n";
  const std::string commands =
      "set-ip smartcity " + Https("localhost", n.token) + "\n" +        // trusted, with the token
      "set-header smartcity" + set_token +                              //
      "set-ip smartfarm " + Https("localhost", n.token2) + "\n" +       // trusted, no token: 401
      "set-ip smartretail " + Https("127.0.0.1", n.token) + "\n" +      // a name the certificate lacks
      "set-ip smartbuilding " + Https("localhost", n.mutual) + "\n" +   // asks for the client certificate
      "set-ip smartlogistics " + Https("collector.localhost", n.token2) + "\n" +  // through squid
      "set-header smartlogistics" + set_token +                                    //
      "status\nhelp set-header\n"
      "start -i 1 smartcity\nstart -i 1 smartfarm\nstart -i 1 smartretail\n"
      "start -i 1 smartbuilding\nstart -i 1 smartlogistics\n";
  const Result r = RunProgram(
      "trusted", {"--ca-file", pki_->Path("ca.pem"), "--client-cert", pki_->Path("client.pem"), "--client-key",
                  pki_->Path("client.key")},
      commands,
      [&](const fs::path& cwd) {
        return n.Matching(n.token, "localhost", 204).size() >= 4 && !n.Matching(n.token2, "localhost", 401).empty() &&
               !n.Matching(n.mutual, "localhost", 204).empty() &&
               !n.Matching(n.token2, "collector.localhost", 204).empty() &&
               !ReadFile(cwd / "smartretail.log").empty();
      },
      {"HTTPS_PROXY=http://127.0.0.1:" + std::to_string(squid_->port)});
  EXPECT_EQ(r.status, 0) << r.err;

  // Deliveries share one connection: one TLS handshake for all of them.
  std::set<std::string> connections;
  for (const auto& request : n.Matching(n.token, "localhost", 204)) connections.insert(request[3]);
  EXPECT_EQ(connections.size(), 1u);

  EXPECT_NE(r.Log("smartretail").find("level=ERROR msg=\"Error sending data to VARN:\" error=\"Post \\\"https://"
                                      "127.0.0.1:" + std::to_string(n.token) +
                                      "/v1/data/vq\\\": SSL: no alternative certificate subject name matches"),
            std::string::npos)
      << r.Log("smartretail");
  for (const char* quiet : {"smartcity", "smartfarm", "smartbuilding", "smartlogistics"}) {
    EXPECT_EQ(r.Log(quiet), "") << quiet;
  }
  EXPECT_NE(ReadFile(squid_->log).find("CONNECT collector.localhost:" + std::to_string(n.token2)), std::string::npos);
  // The 401s count as answers of class 4xx, the refused certificate as a
  // failure to connect.
  EXPECT_GE(Figure(r.metrics, "kelvardo_answers_total{simulator=\"smartfarm\",class=\"4xx\"}"), 1) << r.metrics;
  EXPECT_GE(Figure(r.metrics, "kelvardo_failures_total{simulator=\"smartretail\",kind=\"connect\"}"), 1)
      << r.metrics;
  ExpectSecretKept(r);
}

TEST_F(HttpsTest, ACollectorSignedByAnotherAuthorityIsRefusedEveryTick) {
  const Nginx& n = *nginx_;
  // Plain HTTP written with its scheme still works, token included.
  const std::string commands = "set-ip smartcity " + Https("localhost", n.token) + "\n" +
                               "set-ip smartfarm http://127.0.0.1:" + std::to_string(n.plain) + "\n" +
                               "set-header smartfarm Authorization '" + kToken + "'\n" +
                               "start -i 1 smartcity\nstart -i 1 smartfarm\n";
  const Result r = RunProgram("other-ca", {"--ca-file", pki_->Path("other.pem")}, commands, [&](const fs::path& cwd) {
    const std::string log = ReadFile(cwd / "smartcity.log");
    return std::count(log.begin(), log.end(), '\n') >= 2 && !n.Matching(n.plain, "127.0.0.1", 204).empty();
  });
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string line = "msg=\"Error sending data to VARN:\" error=\"Post \\\"https://localhost:" +
                           std::to_string(n.token) + "/v1/data/vq\\\": SSL certificate problem: ";
  EXPECT_NE(r.Log("smartcity").find(line), std::string::npos) << r.Log("smartcity");
  EXPECT_EQ(r.Log("smartfarm"), "");
  ExpectSecretKept(r);
}

TEST_F(HttpsTest, InsecureWarnsAndSendsWithoutCheckingButNoClientCertificateMeansNone) {
  const Nginx& n = *nginx_;
  const std::string commands = "set-ip smartcity " + Https("localhost", n.token) + "\n" +
                               "set-header smartcity Authorization '" + kToken + "'\n" +
                               "set-ip smartfarm " + Https("localhost", n.token) + "\n" +
                               "set-header smartfarm Authorization '" + kToken + "'\n" +
                               "set-header smartfarm authorization ''\n" +  // removed again
                               "set-ip smartbuilding " + Https("localhost", n.mutual) + "\n" +
                               "start -i 1 smartcity\nstart -i 1 smartfarm\nstart -i 1 smartbuilding\n";
  const size_t before = n.Matching(n.token, "localhost", 204).size();
  const Result r = RunProgram("insecure", {"--insecure"}, commands, [&](const fs::path&) {
    return n.Matching(n.token, "localhost", 204).size() > before && !n.Matching(n.token, "localhost", 401).empty() &&
           !n.Matching(n.mutual, "localhost", 400).empty();
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "warning: --insecure: the certificates and host names of HTTPS collectors are not checked; "
            "anyone on the path can read and change what is sent\n");
  for (const char* quiet : {"smartcity", "smartfarm", "smartbuilding"}) EXPECT_EQ(r.Log(quiet), "") << quiet;
  ExpectSecretKept(r);
}

/// One-shot runs that end at once: bad files and bad headers are refused
/// with one line, and the refusal never shows the value.
TEST_F(HttpsTest, RefusalsTakeOneLineAndNeverShowTheValue) {
  struct Case {
    std::vector<std::string> args;
    std::string line;  // the start of the one line on standard error or output
  };
  const std::string missing = (root_->path / "no-such.pem").string();
  const Case cases[] = {
      {{"--client-cert", missing, "list-simulators"}, "error: --client-cert: cannot read " + missing},
      {{"--ca-file", missing, "list-simulators"}, "error: --ca-file: cannot read " + missing},
      {{"--client-key", pki_->Path("client.key"), "list-simulators"}, "error: --client-key needs --client-cert"},
      {{"set-header", "smartcity", "X-Token", std::string("a\r\nX-") + kSecret + ": 1"}, "error: the value of X-Token"},
      {{"set-header", "smartcity", std::string("Bearer ") + kSecret, "Authorization"}, "error: a header name is"},
      {{"set-header", "nosuch", "Authorization", kToken}, "Generator not found."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = c.args;
    const std::string name = "refusal-" + std::to_string(&c - cases);
    const fs::path dir = root_->path / name;
    fs::create_directories(dir);
    Child program(Background(KELVARDO_BINARY, c.args, dir, dir / "out", dir / "err"));
    ASSERT_TRUE(Eventually([&] { return program.Exited(); }));
    const std::string output = ReadFile(dir / "out") + ReadFile(dir / "err");
    EXPECT_EQ(output.rfind(c.line, 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_EQ(output.find(kSecret), std::string::npos) << output;
  }
}

}  // namespace
