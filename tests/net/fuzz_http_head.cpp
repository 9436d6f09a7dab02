// libFuzzer harness of the HTTP request head reader: any bytes give a head or a failure that says
// why; a head's header names are lower-cased and trimmed, and its values trimmed; the bounds of a
// head hold; a second head read from the rest (a pipelined request) holds to the same.
#include <cstdint>

#include "net/fuzz_http_stream.hpp"
#include "net/http_reader.hpp"
#include "support/fuzz_check.hpp"

namespace {

using velmor::test::fuzz_require;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void check_head(const velmor::Result<velmor::net::HttpRequest>& head,
                const velmor::net::HttpHeadLimits& limits) {
  velmor::test::require_message_if_failed(head);
  if (!head.ok()) return;
  fuzz_require(head->headers.size() <= limits.header_lines);
  fuzz_require(head->path.find('?') == std::string::npos);
  for (const auto& [name, value] : head->headers) {
    fuzz_require(name.size() <= limits.line_bytes && value.size() <= limits.line_bytes);
    for (const char c : name) fuzz_require(c < 'A' || c > 'Z');
    if (!name.empty()) fuzz_require(!is_space(name.front()) && !is_space(name.back()));
    if (!value.empty()) fuzz_require(!is_space(value.front()) && !is_space(value.back()));
  }
  fuzz_require(head->body.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmor::test::FuzzBytes input(data, size);
  const std::size_t piece = input.take_byte();
  const std::uint8_t bounds = input.take_byte();
  velmor::net::HttpHeadLimits limits;
  // Small bounds now and then, so that both sides of each are reached.
  if ((bounds & 1) != 0) limits.line_bytes = 16 + (bounds >> 1);
  if ((bounds & 2) != 0) limits.header_lines = bounds >> 4;
  velmor::net::test::FuzzHttpStream stream(input.rest_text(), piece == 0 ? 8192 : piece);
  velmor::net::HttpRequestReader reader(stream);
  check_head(reader.read_head(limits), limits);
  check_head(reader.read_head(limits), limits);
  return 0;
}
