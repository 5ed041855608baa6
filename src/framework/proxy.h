#pragma once

#include <string>
#include <string_view>

namespace framework {

/// The proxy through which a request to `host` (no brackets) and `port` goes,
/// or "" for a direct connection, given the values of HTTP_PROXY (else
/// http_proxy) and NO_PROXY (else no_proxy). Loopback hosts always go direct.
std::string SelectProxy(std::string_view proxy, std::string_view no_proxy, std::string_view host,
                        long port);

/// The proxy the environment names for plain HTTP (HTTP_PROXY, else
/// http_proxy) or for HTTPS (HTTPS_PROXY, else https_proxy), or "".
std::string_view ProxyVariable(bool https);

/// SelectProxy with the values the process environment holds right now.
std::string ProxyFromEnvironment(std::string_view host, long port, bool https);

/// Whether `host` (lower case, no brackets) names this machine's loopback.
bool IsLoopback(const std::string& host);

}  // namespace framework
