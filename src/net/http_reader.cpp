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

// The stream behind a buffer of 8 KiB; every read of the request goes through it.
class BufferedHttpReader {
 public:
  explicit BufferedHttpReader(HttpStream& stream) : stream_(stream) {}

  // The bytes up to and including the next line feed, or up to the end of the stream; fails
  // when the line, its line end left out, grows past `limit` bytes or the time runs out.
  Result<std::string> read_line(std::size_t limit, Clock::time_point until) {
    std::string line;
    for (;;) {
      if (begin_ == end_) {
        VELMOR_TRY_ASSIGN(const std::size_t got, fill(until));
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
      if (content > limit) {
        return head_bound_error("a request line of more than " + std::to_string(limit) + " bytes");
      }
      if (ended) return line;
    }
  }

  // Exactly `size` bytes into `into`: what the buffer holds first, then from the stream.
  Status read_exact(char* into, std::size_t size) {
    const std::size_t held = std::min(size, end_ - begin_);
    std::copy_n(buffer_.data() + begin_, held, into);
    begin_ += held;
    for (std::size_t done = held; done < size;) {
      VELMOR_TRY_ASSIGN(const std::size_t got,
                        stream_.read_some(into + done, size - done, Clock::time_point::max()));
      if (got == 0) return ended_error();
      done += got;
    }
    return ok();
  }

 private:
  Result<std::size_t> fill(Clock::time_point until) {
    begin_ = 0;
    end_ = 0;
    VELMOR_TRY_ASSIGN(const std::size_t got,
                      stream_.read_some(buffer_.data(), buffer_.size(), until));
    end_ = got;
    return got;
  }

  HttpStream& stream_;
  std::array<char, 8192> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// The words of a line split at runs of Unicode white space.
std::vector<std::string_view> white_space_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at < line.size();) {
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
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) parse_query(target.substr(question + 1), request.query);
}

// A decimal number of digits alone that fits in 64 bits; 0 for anything else.
std::uint64_t content_length(const HttpRequest& request) {
  const std::string* value = find_text(request.headers, "content-length");
  if (value == nullptr || value->empty() || (*value)[0] == '+') return 0;
  return parse_unsigned_decimal(*value).value_or(0);
}

// The request line and the header lines, up to the first blank line.
Result<HttpRequest> read_head(BufferedHttpReader& reader, const HttpHeadLimits& limits) {
  const Clock::time_point head_until = Clock::now() + limits.head_time;
  HttpRequest request;
  VELMOR_TRY_ASSIGN(const std::string request_line,
                    reader.read_line(limits.line_bytes, head_until));
  take_request_line(request_line, request);
  for (std::size_t lines = 0;; ++lines) {
    VELMOR_TRY_ASSIGN(const std::string line, reader.read_line(limits.line_bytes, head_until));
    const std::string trimmed = trim(line);
    if (trimmed.empty()) break;
    if (lines == limits.header_lines) {
      return head_bound_error("more than " + std::to_string(limits.header_lines) + " header lines");
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers.insert_or_assign(ascii_lower(trim(std::string_view(line).substr(0, colon))),
                                     trim(std::string_view(line).substr(colon + 1)));
  }
  return request;
}

}  // namespace

Result<HttpRequest> read_http_head(HttpStream& stream, const HttpHeadLimits& limits) {
  BufferedHttpReader reader(stream);
  return read_head(reader, limits);
}

Result<HttpRequest> read_http_request(HttpStream& stream, const UploadRule& upload_rule,
                                      const HttpHeadLimits& limits) {
  BufferedHttpReader reader(stream);
  VELMOR_TRY_ASSIGN(HttpRequest request, read_head(reader, limits));
  const std::uint64_t length = content_length(request);
  const bool upload = upload_rule && upload_rule(request);
  if (length > (upload ? UPLOAD_LIMIT : BODY_LIMIT)) {
    return Error("a request body of " + std::to_string(length) + " bytes is over the limit",
                 ErrorKind::Io)
        .detail(SocketFailure(IoFailure::Other, 0));
  }
  request.body.resize(static_cast<std::size_t>(length));
  VELMOR_CHECK(reader.read_exact(request.body.data(), request.body.size()));
  if (!upload) request.text = utf8_lossy(request.body);
  return request;
}

}  // namespace velmor::net
