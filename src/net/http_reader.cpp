/*
 * Reads HTTP requests from a stream under limits on size and time. read_head takes the request
 * line and the headers through read_line, which refills the shared buffer whenever it runs dry.
 * One read may bring bytes beyond the head, and these stay between begin_ and end_. read_body or
 * leave_body must therefore follow read_head on the same reader, since they take those held bytes
 * first.
 */
#include "net/http_reader.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace velmor::net {

namespace {

Error head_bound_error(std::string what) {
  return Error(std::move(what), ErrorKind::Io).detail(SocketFailure(IoFailure::InvalidData, 0));
}

// The words of a line split at runs of Unicode white space.
std::vector<std::string_view> white_space_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at < line.size();) {
    // at moves past each character while here keeps its start, so a word ends before the space
    // even when that space takes several bytes. The views point into line.
    const std::size_t here = at;
    if (is_white_space(utf8_next(line, at))) {
      if (start != std::string_view::npos) words.push_back(line.substr(start, here - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = here;
    }
  }
  if (start != std::string_view::npos) words.push_back(line.substr(start));
  return words;
}

void take_request_line(std::string_view line, HttpRequest& request) {
  const std::vector<std::string_view> words = white_space_words(line);
  if (!words.empty()) request.method = std::string(words[0]);
  if (words.size() < 2) return;
  const std::string_view target = words[1];
  const std::size_t question = target.find('?');
  // Without a question mark the whole target is the path; "/a?b=1" gives the path "/a" and the
  // query b = 1.
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) parse_query(target.substr(question + 1), request.query);
}

// The clock time `span` after `from`, the end of time when it does not fit.
Clock::time_point time_after(Clock::time_point from, std::chrono::nanoseconds span) {
  // Compared by subtraction, as adding first could overflow the clock's signed count.
  if (span == std::chrono::nanoseconds::max() ||
      Clock::time_point::max() - from <= std::chrono::duration_cast<Clock::duration>(span)) {
    return Clock::time_point::max();
  }
  return from + std::chrono::duration_cast<Clock::duration>(span);
}

// When a body of `length` bytes at `pace`, awaited from `start`, must be in.
Clock::time_point body_deadline(Clock::time_point start, std::uint64_t length,
                                const BodyPace& pace) {
  const Clock::time_point graced = time_after(start, pace.grace);
  if (graced == Clock::time_point::max() || pace.min_bytes_per_second == 0) return graced;
  // The added second makes up for the division rounding down: 1000 bytes at 300 a second get 3 + 1
  // = 4 seconds after the grace.
  const auto seconds = std::chrono::seconds(length / pace.min_bytes_per_second + 1);
  return time_after(graced, seconds);
}

// The least a body grows by at once; past it, a body grows by no more than what already came, so
// that it is never made much larger than what its peer sent.
constexpr std::size_t kBodyStep = std::size_t{64} * 1024;

}  // namespace

std::uint64_t content_length(const HttpRequest& request) {
  const std::string* value = find_text(request.headers, "content-length");
  if (value == nullptr || value->empty() || (*value)[0] == '+') return 0;
  return parse_unsigned_decimal(*value).value_or(0);
}

Error body_over_limit_error(std::uint64_t length) {
  return Error("a request body of " + std::to_string(length) + " bytes is over the limit",
               ErrorKind::Io)
      .detail(SocketFailure(IoFailure::Other, 0));
}

Result<std::string> HttpRequestReader::read_line(std::size_t limit, Clock::time_point until) {
  std::string line;
  for (;;) {
    if (begin_ == end_) {
      VELMOR_TRY_ASSIGN(const std::size_t got, fill(until));
      // The stream has ended: what was gathered is returned without a line end, an empty string if
      // there was nothing.
      if (got == 0) return line;
    }
    const char* from = buffer_.data() + begin_;
    const char* stop = buffer_.data() + end_;
    const char* feed = std::find(from, stop, '\n');
    const bool ended = feed != stop;
    line.append(from, ended ? feed + 1 : stop);
    begin_ = static_cast<std::size_t>((ended ? feed + 1 : stop) - buffer_.data());
    // The limit leaves out the line end; an unfinished line may still hold the CR of one.
    std::size_t content = line.size();
    if (ended) {
      --content;
      if (content > 0 && line[content - 1] == '\r') --content;
    } else if (content > 0 && line.back() == '\r') {
      --content;
    }
    // Checked after each buffered piece, so a line that never ends is refused soon after it passes
    // the limit, not gathered without bound.
    if (content > limit) {
      return head_bound_error("a request line of more than " + std::to_string(limit) + " bytes");
    }
    if (ended) return line;
  }
}

// Only to be called with nothing left unread, since it drops what the buffer holds. Both marks are
// reset before the read, so a failed one leaves the buffer empty.
Result<std::size_t> HttpRequestReader::fill(Clock::time_point until) {
  begin_ = 0;
  end_ = 0;
  VELMOR_TRY_ASSIGN(const std::size_t got,
                    stream_.read_some(buffer_.data(), buffer_.size(), until));
  end_ = got;
  return got;
}

Result<HttpRequest> HttpRequestReader::read_head(const HttpHeadLimits& limits) {
  return read_head(limits, Clock::time_point::max());
}

Result<HttpRequest> HttpRequestReader::read_head(const HttpHeadLimits& limits,
                                                 Clock::time_point until) {
  // One deadline serves the whole head, so a peer that sends a byte now and then cannot stretch it
  // line by line.
  const Clock::time_point head_until = std::min(until, time_after(Clock::now(), limits.head_time));
  HttpRequest request;
  VELMOR_TRY_ASSIGN(const std::string request_line, read_line(limits.line_bytes, head_until));
  take_request_line(request_line, request);
  for (std::size_t lines = 0;; ++lines) {
    VELMOR_TRY_ASSIGN(const std::string line, read_line(limits.line_bytes, head_until));
    const std::string trimmed = trim(line);
    if (trimmed.empty()) break;
    // Lines without a colon count too; with a limit of 2, a third line fails unless it is the
    // blank one that ends the head.
    if (lines == limits.header_lines) {
      return head_bound_error("more than " + std::to_string(limits.header_lines) + " header lines");
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Names are lowered to match lookups such as "content-length"; a repeated header keeps its
    // last value.
    request.headers.insert_or_assign(ascii_lower(trim(std::string_view(line).substr(0, colon))),
                                     trim(std::string_view(line).substr(colon + 1)));
  }
  return request;
}

Status HttpRequestReader::read_body(HttpRequest& request, std::uint64_t limit, const BodyPace& pace,
                                    bool upload) {
  const std::uint64_t length = content_length(request);
  if (length > limit) return body_over_limit_error(length);
  const Clock::time_point until = body_deadline(Clock::now(), length, pace);
  std::string& body = request.body;
  body.clear();
  // What the buffer holds past the body stays there for the next read_head. If the body needs
  // more, the buffer is empty after this, so reading straight from the stream keeps the bytes in
  // order.
  const std::size_t held = std::min<std::size_t>(static_cast<std::size_t>(length), end_ - begin_);
  body.append(buffer_.data() + begin_, held);
  begin_ += held;
  while (body.size() < length) {
    // Each step is filled whole, by as many reads as it takes, before the body grows again.
    const std::size_t done = body.size();
    // With nothing held, a body of 300 KiB grows by 64, 64, 128 and 44 KiB.
    const std::size_t step =
        std::min<std::size_t>(std::max(kBodyStep, done), static_cast<std::size_t>(length) - done);
    body.resize(done + step);
    for (std::size_t filled = 0; filled < step;) {
      const Clock::time_point read_until = std::min(until, time_after(Clock::now(), pace.idle));
      const Result<std::size_t> got =
          stream_.read_some(body.data() + done + filled, step - filled, read_until);
      if (!got.ok() || *got == 0) {
        // Cuts off the zero bytes that the resize added and no read has filled.
        body.resize(done + filled);
        if (!got.ok()) return got.error();
        return ended_error();
      }
      filled += *got;
    }
  }
  if (!upload) request.text = utf8_lossy(body);
  return ok();
}

// Takes only the body bytes already buffered; the caller reads the remaining ones, the content
// length less the size of start, from the stream itself.
Result<LeftBody> HttpRequestReader::leave_body(const HttpRequest& request, std::uint64_t limit,
                                               const BodyPace& pace) {
  const std::uint64_t length = content_length(request);
  if (length > limit) return body_over_limit_error(length);
  LeftBody left;
  left.until = body_deadline(Clock::now(), length, pace);
  const std::size_t held = std::min<std::size_t>(static_cast<std::size_t>(length), end_ - begin_);
  left.start.assign(buffer_.data() + begin_, held);
  begin_ += held;
  return left;
}

Result<HttpRequest> read_http_head(HttpStream& stream, const HttpHeadLimits& limits) {
  HttpRequestReader reader(stream);
  return reader.read_head(limits);
}

Result<HttpRequest> read_http_request(HttpStream& stream, const UploadRule& upload_rule,
                                      const HttpHeadLimits& limits) {
  HttpRequestReader reader(stream);
  VELMOR_TRY_ASSIGN(HttpRequest request, reader.read_head(limits));
  // Asked after the head and before the body, as the answer picks the size limit; an empty rule
  // means no upload.
  const bool upload = upload_rule && upload_rule(request);
  VELMOR_CHECK(reader.read_body(request, upload ? UPLOAD_LIMIT : BODY_LIMIT, BodyPace{}, upload));
  return request;
}

}  // namespace velmor::net
