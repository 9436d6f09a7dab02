/*
 * Sends one JSON body by HTTP POST and collects the answer through a libcurl callback that keeps
 * at most a set number of bytes. A transfer that fails becomes an Error, while a completed one is
 * an answer whatever its status code. An answer that is too long or not valid UTF-8 still reports
 * its status, but its text is not filled in.
 */
#include "cli/http_post.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/utf8.hpp"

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
    // With a cap of 10 and 8 bytes held, a chunk of 2 is kept, but one of 3 makes 11 and drops
    // everything. The flag then stays set, so later chunks cannot start a partial text.
    if (received->bytes.size() + n > received->cap) {
      received->too_long = true;
      std::string().swap(received->bytes);
    } else {
      received->bytes.append(data, n);
    }
  }
  // Returning fewer bytes than were offered would make libcurl abort the transfer with a write
  // error, and the status would be lost.
  return n;  // the rest of a long answer is read and dropped
}

void start_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Result<HttpAnswer> http_post_json(const std::string& url, std::string_view body,
                                  const HttpLimits& limits) {
  start_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Error("the HTTP client could not start");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"),
      curl_slist_free_all);
  Received received;
  received.cap = limits.answer_cap;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl does not copy this data, so `body` must stay alive until the transfer ends. A
  // string_view need not end in a zero byte, which is why the size is given separately.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // A redirect is not followed; its 3xx status is handed back as the answer.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.whole_exchange.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    // The buffer starts zeroed, so an empty one means libcurl wrote no detail and the general text
    // for the code is used.
    std::string why = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return Error("sending to " + url + ": " + why);
  }
  HttpAnswer answer;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  if (!received.too_long && utf8_valid(received.bytes)) answer.text = std::move(received.bytes);
  return answer;
}

}  // namespace velmor::cli
