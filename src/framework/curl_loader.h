#pragma once

#include <string>

namespace framework {

/// The library the HTTP client is loaded from on first use.
inline constexpr const char* kLibcurl = "libcurl.so.4";

/// Loads libcurl on the first call, from any thread; returns null once it is
/// loaded, or why it could not be (then the next call tries again). The program is not linked to libcurl:
/// the curl functions delivery calls are defined in curl_loader.cpp and
/// forward to the loaded library, so that commands that never deliver (and
/// start-up) do not pay for loading libcurl and the thirty libraries behind
/// it. When it cannot be loaded, those functions fail with libcurl's own
/// error codes and texts that say why.
const char* CurlMissing();

/// Opens `library` and looks up every curl function delivery uses; returns
/// what is missing, or an empty text when all are there. Leaves the process's
/// own copy alone.
std::string ProbeCurlLibrary(const char* library);

}  // namespace framework
