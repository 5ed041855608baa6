/*
 * Turns a destination text into an immutable Destination that holds either a refusal or a parsed
 * Target, never neither. The text after its scheme is checked by hand first (CheckAddress, then
 * HostMissing), and only then is the collector URL handed to libcurl. ParseTarget keeps the URL
 * handle, the Host value, the bracket-free host, the effective port and the https flag. It also
 * builds the header lists for POST and GET once, so deliveries reuse them. Each failure becomes a
 * Refusal whose message and error text name the request step that would have failed.
 */
#include "framework/destination.h"

#include <strings.h>

#include <algorithm>

#include "framework/mask.h"
#include "framework/scheme.h"

namespace framework {
namespace {

/// The host[:port] part of a destination text, without user information.
std::string_view HostPort(std::string_view address) {
  // The authority ends at the first '/', '?' or '#', and the last '@' ends any user information:
  // "u:p@h:1/x" gives "h:1".
  std::string_view authority = address.substr(0, address.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  return at == std::string_view::npos ? authority : authority.substr(at + 1);
}

// An absent part and a failed lookup both give "", so callers treat empty as "not there".
std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return "";
  std::string out(text);
  curl_free(text);
  return out;
}

// On success libcurl may return the same head, so ownership is released and retaken rather than
// freed; on failure the old list stays owned by `list`.
bool Append(Slist& list, const std::string& line) {
  curl_slist* longer = curl_slist_append(list.get(), line.c_str());
  if (longer == nullptr) return false;
  (void)list.release();
  list.reset(longer);
  return true;
}

/// The header lines of a request to `host_header`; null when memory ran out.
Slist Headers(const std::string& host_header, bool post, const ExtraHeaders& extra) {
  // An empty value removes a header libcurl would add on its own.
  Slist list;
  // The && chain stops appending at the first failure; Content-Type is added only for POST.
  bool complete = Append(list, "Host: " + host_header) && Append(list, "Accept:") && Append(list, "Expect:") &&
                  Append(list, "Accept-Encoding: gzip") && (!post || Append(list, "Content-Type: application/json"));
  // Extra headers follow the fixed ones and are skipped once any append has failed.
  for (const ExtraHeader& h : extra) complete = complete && Append(list, h.name + ": " + h.value);
  // A partial list is dropped, so the caller sees null and reports out of memory.
  if (!complete) list.reset();
  return list;
}

}  // namespace

// ":8100" gives a host part starting with ':', and "user@" gives an empty one; both count as
// missing.
bool HostMissing(std::string_view address) {
  std::string_view hostport = HostPort(address);
  return hostport.empty() || hostport.front() == ':';
}

std::optional<std::string> CheckAddress(std::string_view address) {
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7f) return "invalid control character in URL";
  }
  std::string_view hostport = HostPort(address);
  // A space in the host is reported before a space elsewhere: "a b" gets the host-name message.
  if (hostport.find(' ') != std::string_view::npos) return "invalid character \" \" in host name";
  if (address.find(' ') != std::string_view::npos) return "invalid character \" \" in URL";

  std::string_view port;
  bool has_port = false;
  // For a bracketed IPv6 host, only text after ']' can be a port: "[::1]:9000" gives "9000".
  if (!hostport.empty() && hostport.front() == '[') {
    size_t close = hostport.find(']');
    if (close == std::string_view::npos) return "missing ']' in host";
    std::string_view rest = hostport.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return "invalid characters after host";
    has_port = !rest.empty();
    if (has_port) port = rest.substr(1);
  } else if (size_t colon = hostport.rfind(':'); colon != std::string_view::npos) {
    has_port = true;
    port = hostport.substr(colon + 1);
  }
  // An empty port passes as all digits, so "h:" is accepted here.
  bool digits = std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  // At most six digits are read, so stol cannot overflow; any six-digit value already exceeds
  // 65535. "99999" gives 99999, which is refused.
  if (has_port && (!digits || (!port.empty() && std::stol(std::string(port.substr(0, 6))) > 65535))) {
    // The port is shown unless the text has user information, which it may be part of.
    if (address.find('@') != std::string_view::npos) return "invalid port after host";
    return "invalid port \":" + std::string(port) + "\" after host";
  }
  return std::nullopt;
}

bool SameOrigin(const Target& a, const Target& b) {
  // Hosts compare case-insensitively, and the ports compared are the effective ones, defaults
  // included.
  return a.https == b.https && strcasecmp(a.host.c_str(), b.host.c_str()) == 0 && a.port == b.port;
}

std::optional<Target> ParseTarget(const std::string& url, CURLUcode& code, const ExtraHeaders& extra) {
  Target t;
  t.url.reset(curl_url());
  // A null handle from curl_url is reported as out of memory.
  code = t.url ? curl_url_set(t.url.get(), CURLUPART_URL, url.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
  if (code != CURLUE_OK) return std::nullopt;
  std::string host = UrlPart(t.url.get(), CURLUPART_HOST);
  std::string port = UrlPart(t.url.get(), CURLUPART_PORT);
  // Only an explicit port joins the Host value: "Collector.Example" stays as it is.
  t.host_header = port.empty() ? host : host + ":" + port;
  // Brackets are stripped for the host field only: "[::1]" becomes "::1".
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  t.host = host;
  // CURLU_DEFAULT_PORT supplies the scheme's port when none is written; if even that is empty,
  // port stays 80.
  std::string effective = UrlPart(t.url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!effective.empty()) t.port = std::stol(effective);
  t.https = strcasecmp(UrlPart(t.url.get(), CURLUPART_SCHEME).c_str(), "https") == 0;
  t.post_headers = Headers(t.host_header, true, extra);
  t.get_headers = Headers(t.host_header, false, extra);
  if (!t.post_headers || !t.get_headers) {
    code = CURLUE_OUT_OF_MEMORY;
    return std::nullopt;
  }
  return t;
}

std::shared_ptr<const Destination> Destination::Make(const std::string& address, const ExtraHeaders& headers) {
  auto d = std::make_shared<Destination>();
  d->address_ = address;
  d->headers_ = headers;
  d->shown_address_ = MaskPassword(address);
  // The masked texts are set before any check, so every refusal can quote them.
  const std::string& url = d->url_ = CollectorUrlOf(address);
  d->shown_url_ = MaskPassword(url);
  // The error texts read as the request step would report them: "parse" for
  // a URL that does not parse, "Post" for one that names no host.
  auto unparsable = [&](const std::string& reason) {
    d->refusal_ = Refusal{kCreatingRequest, "parse \"" + d->shown_url_ + "\": " + reason};
    return d;
  };
  auto no_host = [&] {
    d->refusal_ = Refusal{kSendingData, "Post \"" + d->shown_url_ + "\": no Host in request URL"};
    return d;
  };
  const std::string_view rest = SplitScheme(address).rest;
  // The hand checks run before libcurl parses, so their messages take precedence.
  if (auto reason = CheckAddress(rest)) return unparsable(*reason);
  if (HostMissing(rest)) return no_host();
  CURLUcode code = CURLUE_OK;
  d->target_ = ParseTarget(url, code, headers);
  // libcurl's no-host code maps to the same refusal as HostMissing; any other code becomes a parse
  // refusal with libcurl's error text.
  if (!d->target_) return code == CURLUE_NO_HOST ? no_host() : unparsable(curl_url_strerror(code));
  return d;
}

}  // namespace framework
