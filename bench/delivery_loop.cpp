// Back-to-back deliveries through the program's HTTP client, for profiling
// the delivery path on its own (callgrind, perf) against a collector that
// runs in another process.
//
//   delivery_loop --target HOST:PORT [--count N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue.h"
#include "framework/delivery.h"
#include "framework/log.h"

int main(int argc, char** argv) {
  std::string target;
  long count = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--target") == 0) target = argv[i + 1];
    if (std::strcmp(argv[i], "--count") == 0) count = std::atol(argv[i + 1]);
  }
  if (target.empty() || count < 1) {
    std::fputs("usage: delivery_loop --target HOST:PORT [--count N]\n", stderr);
    return 2;
  }
  framework::Logger log;
  log.Open("delivery_loop.log");
  const std::string body = bench::kCatalogue[0].draw();
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) framework::sendToVARN(log, target, body);
  std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  std::printf("%ld deliveries, %.1f us each (wall)\n", count, took.count() / count);
  return 0;
}
