// One HTTP POST of a JSON body, for support reports: certificate checks always on, no redirects,
// one time limit for the whole exchange.
#pragma once

#include <chrono>
#include <cstddef>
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

// An error status is an answer, not a failure; failing to reach the server, the time limit and
// an address the client cannot use are failures with the client's own words.
Result<HttpAnswer> http_post_json(const std::string& url, std::string_view body,
                                  const HttpLimits& limits = {});

}  // namespace velmor::cli
