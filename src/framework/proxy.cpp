#include "framework/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace framework {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Env(const char* upper, const char* lower) {
  const char* v = std::getenv(upper);
  if (v == nullptr || *v == '\0') v = std::getenv(lower);
  return v == nullptr ? std::string_view() : std::string_view(v);
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

/// Whether one NO_PROXY entry exempts `host` (lower case) at `port`.
bool Exempts(std::string_view entry, const std::string& host, long port) {
  std::string_view name = entry;
  std::string_view entry_port;
  if (!name.empty() && name.front() == '[') {
    size_t close = name.find(']');
    if (close == std::string_view::npos) return false;
    if (name.size() > close + 2 && name[close + 1] == ':') entry_port = name.substr(close + 2);
    name = name.substr(1, close - 1);
  } else if (std::count(name.begin(), name.end(), ':') == 1) {
    size_t colon = name.find(':');
    entry_port = name.substr(colon + 1);
    name = name.substr(0, colon);
  }
  if (!entry_port.empty() && entry_port != std::to_string(port)) return false;
  if (name.starts_with("*.")) name.remove_prefix(1);
  if (name.empty()) return false;
  if (name.front() == '.') return host.size() > name.size() && host.ends_with(name);
  if (host == name) return true;
  return host.size() > name.size() && host.ends_with(name) &&
         host[host.size() - name.size() - 1] == '.';
}

}  // namespace

bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

std::string SelectProxy(std::string_view proxy, std::string_view no_proxy, std::string_view host,
                        long port) {
  if (proxy.empty()) return "";
  std::string h = Lower(host);
  if (IsLoopback(h)) return "";
  std::string_view rest = no_proxy;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string entry = Lower(Trim(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (entry == "*" || (!entry.empty() && Exempts(entry, h, port))) return "";
  }
  return std::string(proxy);
}

std::string_view ProxyVariable(bool https) {
  return https ? Env("HTTPS_PROXY", "https_proxy") : Env("HTTP_PROXY", "http_proxy");
}

std::string ProxyFromEnvironment(std::string_view host, long port, bool https) {
  std::string_view proxy = ProxyVariable(https);
  if (proxy.empty()) return "";
  return SelectProxy(proxy, Env("NO_PROXY", "no_proxy"), host, port);
}

}  // namespace framework
