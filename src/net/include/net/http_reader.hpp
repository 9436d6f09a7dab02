// Reads one HTTP/1.1 request from a stream: the request line, the header lines up to the first
// blank one, and a body of exactly Content-Length bytes, within the body limits and the bounds
// of the head below.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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

// How fast a body must come. The whole body must be in by `grace` after its first byte was
// awaited plus its length at `min_bytes_per_second`, and no read of it may wait longer than
// `idle`; either failing fails the read as a time-out. The default waits as long as the stream's
// own read time-out lets it.
struct BodyPace {
  std::chrono::nanoseconds grace = std::chrono::nanoseconds::max();
  std::uint64_t min_bytes_per_second = 0;
  std::chrono::nanoseconds idle = std::chrono::nanoseconds::max();
};

// A body left in its stream for the route to read: its first bytes, read with the head, and the
// time by which all of it must have come.
struct LeftBody {
  std::string start;
  Clock::time_point until = Clock::time_point::max();
};

// The announced body length: a decimal number of digits alone that fits in 64 bits; 0 for
// anything else.
std::uint64_t content_length(const HttpRequest& request);

// The failure of a body over its limit: "a request body of {} bytes is over the limit".
Error body_over_limit_error(std::uint64_t length);

// One request's reads of a stream, through a buffer of 8 KiB: the head first, then its body,
// with what the head's reads took in beyond it kept for the body.
class HttpRequestReader {
 public:
  explicit HttpRequestReader(HttpStream& stream) : stream_(stream) {}

  // The request line and the headers, up to the first blank line, within `limits`.
  Result<HttpRequest> read_head(const HttpHeadLimits& limits);
  // The head, within `limits` and finished by `until` at the latest.
  Result<HttpRequest> read_head(const HttpHeadLimits& limits, Clock::time_point until);

  // The body `request`'s head announced, at `pace`, into `request.body`, which grows as the
  // bytes come, never to the announced size before they have; `request.text` too unless
  // `upload`. A length over `limit` fails at once, with no body byte read.
  Status read_body(HttpRequest& request, std::uint64_t limit, const BodyPace& pace, bool upload);
  // Leaves the body `request`'s head announced in the stream, for a route that takes it as it
  // arrives: the bytes already read with the head, and when the whole body must be in at `pace`.
  // A length over `limit` fails at once, with no body byte read.
  Result<LeftBody> leave_body(const HttpRequest& request, std::uint64_t limit,
                              const BodyPace& pace);
  // Whether bytes past what was read so far are in the buffer already (a request sent before
  // the answer to this one).
  bool holds_unread() const { return begin_ != end_; }

 private:
  Result<std::string> read_line(std::size_t limit, Clock::time_point until);
  Result<std::size_t> fill(Clock::time_point until);

  HttpStream& stream_;
  std::array<char, 8192> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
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
