// Feeds arbitrary destination texts to the step of delivery that turns a
// destination into the collector URL and the target of its first request,
// and to the masking of passwords in error texts. Nothing is sent: only the
// destination checks and the masking are called.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "framework/destination.h"
#include "framework/mask.h"

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_destination_url: %s\n", what);
    std::abort();
  }
}

/// The password libcurl finds in `url`, if any.
std::string PasswordOf(const std::string& url) {
  framework::Url parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "";
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_PASSWORD, &text, 0) != CURLUE_OK || text == nullptr) return "";
  std::string password(text);
  curl_free(text);
  return password;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string address(reinterpret_cast<const char*>(data), size);
  const std::string url = "http://" + address + "/v1/data/vq";

  const std::string shown = framework::MaskPassword(url);
  const std::string password = PasswordOf(url);
  if (!password.empty() && password != "***") {
    // The user information ends the authority; the same text may well turn
    // up again in the path or query, where it is no password.
    const size_t start = shown.find("://") + 3;
    const std::string authority = shown.substr(start, shown.find_first_of("/?#", start) - start);
    Require(authority.find(":" + password + "@") == std::string::npos, "password shown in an error text");
  }

  if (framework::CheckAddress(address)) return 0;
  for (unsigned char c : address) Require(c >= 0x20 && c != 0x7f, "control character let through");
  CURLUcode code = CURLUE_OK;
  std::optional<framework::Target> target = framework::ParseTarget(url, code);
  if (!target) return 0;
  Require(target->port >= 0 && target->port <= 65535, "port out of range");
  Require(target->host_header.find_first_of(" \r\n") == std::string::npos, "space or line break in Host");
  return 0;
}
