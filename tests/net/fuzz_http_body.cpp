// libFuzzer harness of the HTTP request reader with its body: a request read whole carries
// exactly the bytes its Content-Length announced (its text their UTF-8 reading unless it is an
// upload); one over its limit or cut short fails with a message; a body left in the stream starts
// with no more than the announced bytes.
#include <cstdint>

#include "base/utf8.hpp"
#include "net/fuzz_http_stream.hpp"
#include "net/http_reader.hpp"
#include "support/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor::net;
  using velmor::test::fuzz_require;
  velmor::test::FuzzBytes input(data, size);
  const std::size_t piece = input.take_byte();
  const std::uint8_t way = input.take_byte();
  const bool upload = (way & 1) != 0;
  // A small limit now and then, so that both sides of it are reached.
  const std::uint64_t limit = (way & 2) != 0 ? way >> 2 : BODY_LIMIT;
  {
    test::FuzzHttpStream stream(input.rest_text(), piece == 0 ? 8192 : piece);
    HttpRequestReader reader(stream);
    velmor::Result<HttpRequest> request = reader.read_head({});
    velmor::test::require_message_if_failed(request);
    if (request.ok()) {
      const velmor::Status body = reader.read_body(*request, limit, {}, upload);
      velmor::test::require_message_if_failed(body);
      if (body.ok()) {
        fuzz_require(request->body.size() == content_length(*request));
        fuzz_require(request->body.size() <= limit);
        fuzz_require(upload ? request->text.empty() : velmor::utf8_valid(request->text));
      } else {
        fuzz_require(request->body.size() <= content_length(*request));
      }
    }
  }
  {
    test::FuzzHttpStream stream(input.rest_text(), piece == 0 ? 8192 : piece);
    HttpRequestReader reader(stream);
    velmor::Result<HttpRequest> request = reader.read_head({});
    if (request.ok()) {
      const velmor::Result<LeftBody> left = reader.leave_body(*request, limit, {});
      velmor::test::require_message_if_failed(left);
      if (left.ok()) fuzz_require(left->start.size() <= content_length(*request));
    }
  }
  {
    // The whole request at once, as the servers read it.
    test::FuzzHttpStream stream(input.rest_text(), piece == 0 ? 8192 : piece);
    const velmor::Result<HttpRequest> request =
        read_http_request(stream, [upload](const HttpRequest&) { return upload; });
    velmor::test::require_message_if_failed(request);
    if (request.ok()) fuzz_require(request->body.size() == content_length(*request));
  }
  return 0;
}
