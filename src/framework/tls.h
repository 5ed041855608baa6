#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace framework {

/// How deliveries over HTTPS check the collector and show who they are.
/// One set for the whole process, chosen by the program options at start-up.
struct TlsSettings {
  /// PEM file of the authorities to trust instead of the system's store;
  /// empty: the system's store.
  std::string ca_file;
  /// Neither the collector's certificate nor its host name is checked.
  bool insecure = false;
  /// PEM file of the certificate to present when the collector asks for
  /// one; empty: none.
  std::string client_cert;
  /// PEM file of that certificate's private key; empty: the key is in
  /// `client_cert`'s file.
  std::string client_key;

  bool operator==(const TlsSettings&) const = default;
};

/// The line written to standard error at start-up whenever verification is
/// switched off.
inline constexpr const char* kInsecureWarning =
    "warning: --insecure: the certificates and host names of HTTPS collectors are not checked; "
    "anyone on the path can read and change what is sent";

/// Why `settings` cannot be used, in one line naming the option and the
/// file (a file that is missing or cannot be read, a key without its
/// certificate), or nothing when they can.
std::optional<std::string> CheckTlsSettings(const TlsSettings& settings);

/// Makes `settings` the process's from the next request on.
void SetTlsSettings(const TlsSettings& settings);

/// The process's settings and a number that changes whenever they are set,
/// so that a reused handle can tell whether it must take them again.
struct CurrentTls {
  std::shared_ptr<const TlsSettings> settings;
  uint64_t generation = 0;
};
CurrentTls GetTlsSettings();

/// Sets `settings` on an easy handle: verification, trusted authorities and
/// the client certificate. The handle keeps its own copies of the names.
void ApplyTls(CURL* easy, const TlsSettings& settings);

}  // namespace framework
