#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace framework {

class Logger;

/// Longest time one exchange with the collector may take, connection
/// included; it also bounds how long Stop() can wait for a delivery.
inline constexpr std::chrono::seconds kExchangeLimit{10};

/// Posts one encoded document to "http://<address>/v1/data/vq" with the shared
/// HTTP client. Failures go to `log` ("Error creating HTTP request:" or
/// "Error sending data to VARN:"); the collector's answer is never examined.
void sendToVARN(Logger& log, const std::string& address, std::string_view body);

}  // namespace framework
