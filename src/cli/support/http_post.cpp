#include "cli/support/http_post.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "base/utf8.hpp"
#include "platform/curl_library.hpp"

namespace velmor::cli {

namespace {

struct Received {
  std::string bytes;
  std::size_t cap = 0;
  bool too_long = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const std::size_t n = size * count;
  if (!received->too_long) {
    if (received->bytes.size() + n > received->cap) {
      received->too_long = true;
      std::string().swap(received->bytes);
    } else {
      received->bytes.append(data, n);
    }
  }
  return n;  // the rest of a long answer is read and dropped
}

struct Sending {
  const HttpBody* body = nullptr;
  std::uint64_t sent = 0;
  std::optional<Error> failure;
};

std::size_t on_room(char* room, std::size_t size, std::size_t count, void* user) {
  auto* sending = static_cast<Sending*>(user);
  Result<std::size_t> put = sending->body->read(std::span<char>(room, size * count));
  if (!put.ok()) {
    sending->failure = std::move(put).error();
    return CURL_READFUNC_ABORT;
  }
  sending->sent += *put;
  if (sending->sent > sending->body->size) {
    sending->failure = Error("the report's body came out longer than it was announced");
    return CURL_READFUNC_ABORT;
  }
  return *put;
}

// The libcurl functions a report is sent with, found when the first report is sent (see
// platform/curl_library.hpp for where they come from).
struct CurlApi {
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
  std::string missing;  // why the library could not be used; empty when it can
};

template <typename Function>
bool bind_function(const char* name, Function& function) {
  function = reinterpret_cast<Function>(platform::curl_library_function(name));
  return function != nullptr;
}

const CurlApi& curl_api() {
  static const CurlApi api = [] {
    CurlApi loaded;
    if (const std::string& problem = platform::curl_library_problem(); !problem.empty()) {
      loaded.missing = problem;
      return loaded;
    }
    const bool bound = bind_function("curl_global_init", loaded.global_init) &&
                       bind_function("curl_easy_init", loaded.easy_init) &&
                       bind_function("curl_easy_cleanup", loaded.easy_cleanup) &&
                       bind_function("curl_easy_setopt", loaded.easy_setopt) &&
                       bind_function("curl_easy_perform", loaded.easy_perform) &&
                       bind_function("curl_easy_getinfo", loaded.easy_getinfo) &&
                       bind_function("curl_easy_strerror", loaded.easy_strerror) &&
                       bind_function("curl_slist_append", loaded.slist_append) &&
                       bind_function("curl_slist_free_all", loaded.slist_free_all);
    if (!bound) {
      loaded.missing = "libcurl.so.4 lacks a function this program calls";
      return loaded;
    }
    loaded.global_init(CURL_GLOBAL_DEFAULT);
    return loaded;
  }();
  return api;
}

}  // namespace

Result<HttpAnswer> http_post_json(const std::string& url, const HttpBody& body,
                                  const HttpLimits& limits) {
  const CurlApi& api = curl_api();
  if (!api.missing.empty()) {
    return Error(api.missing).context("the HTTP client could not start");
  }
  std::unique_ptr<CURL, void (*)(CURL*)> curl(api.easy_init(), api.easy_cleanup);
  if (!curl) return Error("the HTTP client could not start");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(
      api.slist_append(nullptr, "Content-Type: application/json; charset=utf-8"),
      api.slist_free_all);
  Received received;
  received.cap = limits.answer_cap;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  api.easy_setopt(c, CURLOPT_URL, url.c_str());
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(c, CURLOPT_POST, 1L);
  Sending sending{&body, 0, std::nullopt};
  api.easy_setopt(c, CURLOPT_READFUNCTION, on_room);
  api.easy_setopt(c, CURLOPT_READDATA, &sending);
  api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size));
  api.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const long ssl_options = platform::curl_ssl_options(); ssl_options != 0) {
    api.easy_setopt(c, CURLOPT_SSL_OPTIONS, ssl_options);
  }
  api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.whole_exchange.count()));
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &received);
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  const CURLcode code = api.easy_perform(c);
  if (sending.failure) return *std::move(sending.failure);
  if (code != CURLE_OK) {
    std::string why = error_text[0] != '\0' ? error_text : api.easy_strerror(code);
    return Error("sending to " + url + ": " + why);
  }
  HttpAnswer answer;
  api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  if (!received.too_long && utf8_valid(received.bytes)) answer.text = std::move(received.bytes);
  return answer;
}

Result<HttpAnswer> http_post_json(const std::string& url, std::string_view body,
                                  const HttpLimits& limits) {
  std::size_t at = 0;
  const HttpBody held{body.size(), [&](std::span<char> room) -> Result<std::size_t> {
                        const std::size_t n = body.copy(room.data(), room.size(), at);
                        at += n;
                        return n;
                      }};
  return http_post_json(url, held, limits);
}

}  // namespace velmor::cli
