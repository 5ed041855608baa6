/*
 * Keeps one set of TLS settings for the whole process and applies it to libcurl easy handles.
 * SetTlsSettings swaps in a new immutable copy under a mutex and bumps a generation counter.
 * GetTlsSettings returns the pointer and the counter together, so a handle can skip reapplying
 * unchanged settings and can hold the copy whose strings it points at. CheckTlsSettings tests the
 * option combination and the readability of each named file before the settings are used.
 */
#include "framework/tls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace framework {
namespace {

std::mutex tls_mu;
// Starts as default settings, so GetTlsSettings hands out a non-null pointer even before any set.
std::shared_ptr<const TlsSettings> tls_current = std::make_shared<const TlsSettings>();  // guarded by tls_mu
uint64_t tls_generation = 0;                                                          // guarded by tls_mu

/// Why `path` cannot be read, or nothing. Reading one byte also refuses a
/// directory, which opens but does not read.
std::optional<std::string> Unreadable(const std::string& path) {
  // O_NONBLOCK keeps opening a FIFO from blocking while waiting for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  char byte = 0;
  ssize_t n = ::read(fd, &byte, 1);
  // errno is saved before close, which may overwrite it.
  int error = errno;
  ::close(fd);
  if (n < 0) return std::strerror(error);
  if (n == 0) return "the file is empty";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckTlsSettings(const TlsSettings& settings) {
  if (!settings.client_key.empty() && settings.client_cert.empty()) {
    return "--client-key needs --client-cert: a key alone identifies nothing";
  }
  const std::pair<const char*, const std::string*> files[] = {
      {"--ca-file", &settings.ca_file}, {"--client-cert", &settings.client_cert}, {"--client-key", &settings.client_key}};
  for (const auto& [option, path] : files) {
    if (path->empty()) continue;
    if (auto why = Unreadable(*path)) return std::string(option) + ": cannot read " + *path + ": " + *why;
  }
  return std::nullopt;
}

void SetTlsSettings(const TlsSettings& settings) {
  auto next = std::make_shared<const TlsSettings>(settings);
  std::lock_guard lock(tls_mu);
  // The old pointer moves into `next`, which is declared before the lock. It is therefore
  // destroyed after the lock is released, so freeing the old settings never happens while holding
  // tls_mu.
  tls_current.swap(next);
  ++tls_generation;
}

CurrentTls GetTlsSettings() {
  std::lock_guard lock(tls_mu);
  return {tls_current, tls_generation};
}

void ApplyTls(CURL* easy, const TlsSettings& settings) {
  // 1 and 2 enable full checking: the peer's chain is verified and the certificate must match the
  // host name. insecure turns both off.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, settings.insecure ? 0L : 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, settings.insecure ? 0L : 2L);
  // Without a file of its own, the store libcurl was built to use.
  const char* ca = settings.ca_file.empty() ? curl_version_info(CURLVERSION_NOW)->cainfo : settings.ca_file.c_str();
  curl_easy_setopt(easy, CURLOPT_CAINFO, ca);
  // Empty paths become null. This also clears a certificate or key left on a reused handle by
  // earlier settings.
  const char* cert = settings.client_cert.empty() ? nullptr : settings.client_cert.c_str();
  const char* key = settings.client_key.empty() ? nullptr : settings.client_key.c_str();
  curl_easy_setopt(easy, CURLOPT_SSLCERT, cert);
  curl_easy_setopt(easy, CURLOPT_SSLCERTTYPE, "PEM");
  curl_easy_setopt(easy, CURLOPT_SSLKEY, key);
  curl_easy_setopt(easy, CURLOPT_SSLKEYTYPE, "PEM");
}

}  // namespace framework
