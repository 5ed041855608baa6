// The floor for delivery: every simulator's documents drawn and encoded as
// the program does, posted by a bare libcurl loop, one thread and one easy
// handle per simulator, each sleeping to an absolute point of its own grid.
//
//   curl_floor --target HOST:PORT [--interval-ms N]   post until SIGINT/SIGTERM
//   curl_floor --dump N                               print N documents per
//                                                     simulator, "id<TAB>json"
#include <curl/curl.h>
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "catalogue.h"

namespace {

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void AddNanos(timespec& t, long long nanos) {
  long long total = t.tv_nsec + nanos;
  t.tv_sec += static_cast<time_t>(total / 1000000000);
  t.tv_nsec = static_cast<long>(total % 1000000000);
}

void Post(const bench::Entry& entry, const std::string& url, long long interval_ns) {
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  timespec due;
  clock_gettime(CLOCK_MONOTONIC, &due);
  while (true) {
    AddNanos(due, interval_ns);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
    std::string body = entry.draw();
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_perform(easy);
  }
}

int Dump(int count) {
  for (const bench::Entry& entry : bench::kCatalogue) {
    for (int i = 0; i < count; ++i) std::printf("%s\t%s\n", entry.target_id, entry.draw().c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string target;
  long long interval_ms = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--target") == 0) target = argv[i + 1];
    if (std::strcmp(argv[i], "--interval-ms") == 0) interval_ms = std::atoll(argv[i + 1]);
    if (std::strcmp(argv[i], "--dump") == 0) return Dump(std::atoi(argv[i + 1]));
  }
  if (target.empty() || interval_ms < 1) {
    std::fputs("usage: curl_floor --target HOST:PORT [--interval-ms N] | --dump N\n", stderr);
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string url = "http://" + target + "/v1/data/vq";
  for (const bench::Entry& entry : bench::kCatalogue) {
    std::thread(Post, std::cref(entry), url, interval_ms * 1000000).detach();
  }
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
