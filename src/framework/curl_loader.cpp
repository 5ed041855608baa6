// The curl functions delivery uses, defined here and forwarded to libcurl,
// which is opened with dlopen on first use (see curl_loader.h). The
// type-checking macros of curl.h are off in this file only, so that the
// functions can be defined with their real signatures.
#define CURL_DISABLE_TYPECHECK
#include "framework/curl_loader.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>

namespace framework {
namespace {

#define KELVARDO_CURL_FUNCTIONS(X)                                                                  \
  X(curl_global_init) X(curl_version_info) X(curl_free) X(curl_slist_append) X(curl_slist_free_all) \
  X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_getinfo)                   \
  X(curl_easy_strerror) X(curl_multi_init) X(curl_multi_setopt) X(curl_multi_add_handle)            \
  X(curl_multi_remove_handle) X(curl_multi_perform) X(curl_multi_poll) X(curl_multi_wakeup)         \
  X(curl_multi_info_read) X(curl_url) X(curl_url_cleanup) X(curl_url_set) X(curl_url_get)           \
  X(curl_url_strerror)

/// The entry points of one opened libcurl.
struct CurlFunctions {
#define KELVARDO_CURL_FIELD(name) decltype(&::name) name = nullptr;
  KELVARDO_CURL_FUNCTIONS(KELVARDO_CURL_FIELD)
#undef KELVARDO_CURL_FIELD
};

/// Opens `library` and fills `f`; returns the library's handle, or null
/// with `error` saying why.
void* Open(const char* library, CurlFunctions& f, std::string& error) {
  void* lib = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : std::string(library) + ": cannot be opened";
    return nullptr;
  }
#define KELVARDO_CURL_LOOKUP(name)                                      \
  f.name = reinterpret_cast<decltype(f.name)>(dlsym(lib, #name));       \
  if (f.name == nullptr) {                                              \
    error = std::string(library) + ": undefined symbol: " #name;        \
    dlclose(lib);                                                       \
    return nullptr;                                                     \
  }
  KELVARDO_CURL_FUNCTIONS(KELVARDO_CURL_LOOKUP)
#undef KELVARDO_CURL_LOOKUP
  return lib;
}

/// The process's libcurl once opened: never closed.
const CurlFunctions* Opened(const CurlFunctions* set = nullptr) {
  static std::atomic<const CurlFunctions*> opened{nullptr};
  if (set != nullptr) opened.store(set, std::memory_order_release);
  return opened.load(std::memory_order_acquire);
}

/// Opens libcurl unless it is open; why it cannot be, or null. A failure is
/// tried again on the next call, since its cause may pass (no free
/// descriptor, no memory for the mapping).
const char* Load() {
  if (Opened() != nullptr) return nullptr;
  static std::mutex mu;
  static std::string error;  // guarded by mu
  thread_local std::string shown;
  std::lock_guard<std::mutex> lock(mu);
  if (Opened() == nullptr) {
    auto f = std::make_unique<CurlFunctions>();
    error.clear();
    if (Open(kLibcurl, *f, error) != nullptr) Opened(f.release());  // never destroyed: deliveries may outlive main
  }
  if (Opened() != nullptr) return nullptr;
  shown = error;
  return shown.c_str();
}

/// The loaded functions, or null when libcurl is not loaded (yet).
const CurlFunctions* Curl() { return Opened(); }

/// Calls a setopt function with the one argument that follows `option`,
/// read as the type the option's number range stands for.
template <typename Fn, typename Handle, typename Option>
auto ForwardOption(Fn fn, Handle handle, Option option, va_list args) {
  long number = static_cast<long>(option);
  if (number < CURLOPTTYPE_OBJECTPOINT) return fn(handle, option, va_arg(args, long));
  if (number < CURLOPTTYPE_FUNCTIONPOINT) return fn(handle, option, va_arg(args, void*));
  if (number < CURLOPTTYPE_OFF_T) return fn(handle, option, va_arg(args, void (*)()));
  if (number < CURLOPTTYPE_BLOB) return fn(handle, option, va_arg(args, curl_off_t));
  return fn(handle, option, va_arg(args, void*));
}

}  // namespace

const char* CurlMissing() { return Load(); }

std::string ProbeCurlLibrary(const char* library) {
  CurlFunctions f;
  std::string error;
  if (void* lib = Open(library, f, error)) dlclose(lib);
  return error;
}

}  // namespace framework

using framework::Curl;

#if defined(__clang__)
// curl.h declares the option and info parameters as enums, which clang warns
// about as the last named parameter before "..."; libcurl starts its own
// argument lists from the same parameters.
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
  auto* c = Curl();
  return c ? c->curl_global_init(flags) : CURLE_FAILED_INIT;
}

curl_version_info_data* curl_version_info(CURLversion age) {
  auto* c = Curl();
  return c ? c->curl_version_info(age) : nullptr;
}

void curl_free(void* p) {
  if (auto* c = Curl()) c->curl_free(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  auto* c = Curl();
  return c ? c->curl_slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (auto* c = Curl()) c->curl_slist_free_all(list);
}

CURL* curl_easy_init() {
  auto* c = Curl();
  return c ? c->curl_easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* easy) {
  if (auto* c = Curl()) c->curl_easy_cleanup(easy);
}

CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  auto* c = Curl();
  if (c == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode result = framework::ForwardOption(c->curl_easy_setopt, easy, option, args);
  va_end(args);
  return result;
}

CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
  auto* c = Curl();
  if (c == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  CURLcode result = c->curl_easy_getinfo(easy, info, va_arg(args, void*));  // always a pointer
  va_end(args);
  return result;
}

const char* curl_easy_strerror(CURLcode code) {
  auto* c = Curl();
  return c ? c->curl_easy_strerror(code) : framework::CurlMissing();
}

CURLM* curl_multi_init() {
  auto* c = Curl();
  return c ? c->curl_multi_init() : nullptr;
}

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
  auto* c = Curl();
  if (c == nullptr) return CURLM_BAD_HANDLE;
  va_list args;
  va_start(args, option);
  CURLMcode result = framework::ForwardOption(c->curl_multi_setopt, multi, option, args);
  va_end(args);
  return result;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  auto* c = Curl();
  return c ? c->curl_multi_add_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  auto* c = Curl();
  return c ? c->curl_multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  auto* c = Curl();
  return c ? c->curl_multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned count, int timeout_ms, int* ready) {
  auto* c = Curl();
  return c ? c->curl_multi_poll(multi, extra, count, timeout_ms, ready) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
  auto* c = Curl();
  return c ? c->curl_multi_wakeup(multi) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  auto* c = Curl();
  return c ? c->curl_multi_info_read(multi, left) : nullptr;
}

CURLU* curl_url() {
  auto* c = Curl();
  return c ? c->curl_url() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
  if (auto* c = Curl()) c->curl_url_cleanup(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned flags) {
  auto* c = Curl();
  return c ? c->curl_url_set(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned flags) {
  auto* c = Curl();
  return c ? c->curl_url_get(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
  auto* c = Curl();
  return c ? c->curl_url_strerror(code) : framework::CurlMissing();
}

}  // extern "C"
