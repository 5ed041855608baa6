// kelvardo-collector: a stand-in for the telemetry collector, for trying the
// simulators out and measuring them.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <pthread.h>

#include "collector/server.h"

namespace {

// Printed to stdout with status 0 for -h or --help, otherwise to stderr with status 2.
constexpr const char* kUsage =
    "usage: kelvardo-collector [--listen HOST:PORT] [--arrivals FILE]\n"
    "  --listen HOST:PORT  address to listen on (default 127.0.0.1:8100; port 0 picks one)\n"
    "  --arrivals FILE     also write one line per document: arrival time (ns since\n"
    "                      the epoch), target id, bytes, ok|invalid\n";

/// Splits "host:port" or "[v6]:port"; false when it is not of that form.
bool SplitAddress(const std::string& text, std::string& host, int& port) {
  // rfind takes the last colon, so a bracketed IPv6 host keeps its inner colons; a missing host or
  // missing port is rejected.
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  // Brackets are stripped only when something sits between them, so "[]" stays as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  std::string digits = text.substr(colon + 1);
  // At most five digits keeps stoi from overflowing and rejects signs and spaces; the range check
  // then refuses 65536 through 99999.
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  port = std::stoi(digits);
  return port <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 8100;
  std::string arrivals_path;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option given as the last argument has no value and falls through to the usage message
    // like any unknown argument.
    if ((arg == "--listen" || arg == "--arrivals") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--arrivals") {
        arrivals_path = value;
      } else if (!SplitAddress(value, host, port)) {
        std::fprintf(stderr, "kelvardo-collector: bad address %s (want HOST:PORT)\n", value.c_str());
        return 2;
      }
    } else {
      std::fputs(kUsage, arg == "-h" || arg == "--help" ? stdout : stderr);
      return arg == "-h" || arg == "--help" ? 0 : 2;
    }
  }

  // Ctrl-C and SIGTERM are taken by one thread that waits for them; every
  // other thread has them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Threads inherit the mask, so it is set before the server's threads start; they therefore never
  // take these signals, which are left to the sigwait below.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a peer that has closed its connection then gives an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<std::ofstream> arrivals;
  if (!arrivals_path.empty()) {
    // Opened for appending, so earlier runs' lines are kept.
    arrivals = std::make_unique<std::ofstream>(arrivals_path, std::ios::app);
    if (!*arrivals) {
      std::fprintf(stderr, "kelvardo-collector: cannot open %s\n", arrivals_path.c_str());
      return 1;
    }
  }

  collector::Server server(std::cout, arrivals.get());
  int bound = server.Bind(host, port);
  if (bound < 0) {
    std::fprintf(stderr, "kelvardo-collector: cannot listen on %s:%d\n", host.c_str(), port);
    return 1;
  }
  // A host containing a colon is an IPv6 address and is printed in brackets, matching the form
  // --listen accepts.
  std::cout << "listening on " << (host.find(':') != std::string::npos ? "[" + host + "]" : host)
            << ':' << bound << std::endl;

  // The waiter only calls Stop; it is detached since it may still be blocked in sigwait when main
  // returns.
  std::thread waiter([&server, stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    server.Stop();
  });
  waiter.detach();

  server.Serve();
  // Serve returns only after every queued document has been checked, so the summary covers all of
  // them.
  std::cout << server.Summary() << std::flush;
  return 0;
}
