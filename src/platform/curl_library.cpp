/*
 * Hands out libcurl's functions by name as untyped pointers, which a caller must cast back to each
 * function's own signature before calling. On Windows the names are looked up in a table of
 * functions linked into the program; elsewhere libcurl.so.4 is opened on first use and asked for
 * each symbol. A null pointer means the name was not found or, off Windows, that the library did
 * not load, in which case the problem text says why.
 */
#include "platform/curl_library.hpp"

#ifdef _WIN32
#ifndef CURL_STATICLIB
#define CURL_STATICLIB
#endif
#include <curl/curl.h>

#include <string_view>
#else
#include <dlfcn.h>
#endif

namespace velmor::platform {

#ifdef _WIN32

const std::string& curl_library_problem() {
  static const std::string none;
  return none;
}

void* curl_library_function(const char* name) {
  struct Linked {
    std::string_view name;
    void* function;
  };
  static const Linked linked[] = {
      {"curl_global_init", reinterpret_cast<void*>(&curl_global_init)},
      {"curl_easy_init", reinterpret_cast<void*>(&curl_easy_init)},
      {"curl_easy_cleanup", reinterpret_cast<void*>(&curl_easy_cleanup)},
      {"curl_easy_setopt", reinterpret_cast<void*>(&curl_easy_setopt)},
      {"curl_easy_perform", reinterpret_cast<void*>(&curl_easy_perform)},
      {"curl_easy_getinfo", reinterpret_cast<void*>(&curl_easy_getinfo)},
      {"curl_easy_strerror", reinterpret_cast<void*>(&curl_easy_strerror)},
      {"curl_slist_append", reinterpret_cast<void*>(&curl_slist_append)},
      {"curl_slist_free_all", reinterpret_cast<void*>(&curl_slist_free_all)},
  };
  // A libcurl function missing from this table comes back null here even if dlsym would find it
  // elsewhere, so a newly used one needs a row.
  for (const Linked& each : linked) {
    if (each.name == name) return each.function;
  }
  return nullptr;
}

long curl_ssl_options() {
  return CURLSSLOPT_NATIVE_CA;
}

#else

namespace {

struct OpenedCurl {
  void* library = nullptr;
  std::string problem;
};

// The static is set up once, even with several threads calling, and a failed load is kept rather
// than tried again. The library is never closed, so pointers taken from it stay valid.
const OpenedCurl& opened_curl() {
  static const OpenedCurl opened = [] {
    OpenedCurl result;
    result.library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (result.library == nullptr) {
      const char* why = ::dlerror();
      result.problem = why != nullptr ? why : "libcurl.so.4 could not be loaded";
    }
    return result;
  }();
  return opened;
}

}  // namespace

const std::string& curl_library_problem() {
  return opened_curl().problem;
}

void* curl_library_function(const char* name) {
  void* library = opened_curl().library;
  return library == nullptr ? nullptr : ::dlsym(library, name);
}

long curl_ssl_options() {
  return 0;
}

#endif

}  // namespace velmor::platform
