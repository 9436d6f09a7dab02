// Reads one HTTP/1.1 request from a stream: the request line, the header lines up to the first
// blank one, and a body of exactly Content-Length bytes, within the body limits and the bounds
// of the head below.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "base/result.hpp"
#include "net/http_request.hpp"
#include "net/http_stream.hpp"

namespace velmor::net {

// Whether a request, as read up to its body, may carry an upload of up to UPLOAD_LIMIT bytes.
using UploadRule = std::function<bool(const HttpRequest&)>;

// What a peer may send before its body. A line longer than `line_bytes` (its line end left
// out), more than `header_lines` header lines, or a head that takes longer than `head_time`
// fails the read, so no peer holds a connection's thread for ever.
struct HttpHeadLimits {
  std::size_t line_bytes = std::size_t{8} * 1024;
  std::size_t header_lines = 100;
  std::chrono::nanoseconds head_time = std::chrono::seconds(30);
};

// One request, with BODY_LIMIT unless `upload_rule` holds for it (then UPLOAD_LIMIT; the rule is
// asked once, before any body byte is read). A body over its limit fails with "a request body of
// {} bytes is over the limit" and none of it is read; a stream that ends inside the body fails.
// A stream that ends before or inside the head gives what came (an empty connection gives an
// empty method and path).
Result<HttpRequest> read_http_request(HttpStream& stream, const UploadRule& upload_rule = {},
                                      const HttpHeadLimits& limits = {});

// The request line and the headers alone, read as above; no byte of a body is read, so a request
// that is to be refused whatever it carries costs no more than its head.
Result<HttpRequest> read_http_head(HttpStream& stream, const HttpHeadLimits& limits = {});

}  // namespace velmor::net
