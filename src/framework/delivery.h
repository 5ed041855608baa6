#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "framework/header.h"

namespace framework {

class Logger;

/// Longest time one exchange with the collector may take, connection
/// included; it also bounds how long Stop() can wait for a delivery.
inline constexpr std::chrono::seconds kExchangeLimit{10};

/// Posts one encoded document to "http://<address>/v1/data/vq" (or to
/// "https://..." for an address written with that scheme) with the shared
/// HTTP client, carrying `headers` as well. Failures go to `log` ("Error
/// creating HTTP request:" or "Error sending data to VARN:"); the collector's
/// answer is never examined.
void sendToVARN(Logger& log, const std::string& address, std::string_view body, const ExtraHeaders& headers = {});

/// Replaces kExchangeLimit for the deliveries that follow (tests); a zero
/// limit restores it.
void SetExchangeLimitForTesting(std::chrono::milliseconds limit);

/// The proxy through which a request to `host` (no brackets) and `port` goes,
/// or "" for a direct connection, given the values of HTTP_PROXY (else
/// http_proxy) and NO_PROXY (else no_proxy). Loopback hosts always go direct.
std::string SelectProxy(std::string_view proxy, std::string_view no_proxy, std::string_view host,
                        long port);

}  // namespace framework
