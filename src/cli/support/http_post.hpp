// One HTTP POST of a JSON body, for support reports: certificate checks always on, no redirects,
// one time limit for the whole exchange. The body is read a piece at a time as it goes out, with
// its size announced first (Content-Length), so a big one is never held whole.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor::cli {

struct HttpAnswer {
  long status = 0;
  std::string text;  // the body as UTF-8 text; empty when it was not, or longer than the cap
};

struct HttpLimits {
  std::chrono::milliseconds whole_exchange{20000};
  std::size_t answer_cap = std::size_t{10} << 20;
};

// A body of `size` bytes; `read` fills the room it is given and answers how many bytes it put
// there, fewer only at the end, or fails (the request is then broken off).
struct HttpBody {
  std::uint64_t size = 0;
  std::function<Result<std::size_t>(std::span<char>)> read;
};

// An error status is an answer, not a failure; failing to reach the server, the time limit and
// an address the client cannot use are failures with the client's own words, and a body that
// failed to be read is that failure.
Result<HttpAnswer> http_post_json(const std::string& url, const HttpBody& body,
                                  const HttpLimits& limits = {});
// The same with a body in memory.
Result<HttpAnswer> http_post_json(const std::string& url, std::string_view body,
                                  const HttpLimits& limits = {});

}  // namespace velmor::cli
