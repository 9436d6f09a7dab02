// libFuzzer harness of the WebSocket frame reader, over a loopback connection whose client sent
// the fuzzer's bytes: messages are read until the stream fails or a close frame comes. A message
// never exceeds the limit; a close frame's code is one that may be sent; a failure says why; a
// breach carries a close code of the protocol's (1002, 1007) or the size's (1009).
#include <cstdint>

#include "server/ws_frames.hpp"
#include "support/fuzz_check.hpp"
#include "support/fuzz_peer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmor::test::fuzz_require;
  velmor::test::FuzzBytes input(data, size);
  // A small limit now and then, so that both sides of it are reached.
  const std::uint8_t way = input.take_byte();
  const std::uint64_t limit = (way & 1) != 0 ? way : 1u << 20;
  if (input.rest().size() > (1u << 16)) return 0;
  const velmor::test::FedConnection connection = velmor::test::fed_connection(input.rest_text());
  for (int messages = 0; messages < 64; ++messages) {
    const auto message = velmor::server::read_ws_message(connection.ours, limit);
    velmor::test::require_message_if_failed(message);
    if (!message.ok()) {
      if (const auto code = velmor::server::ws_breach_code(message.error()))
        fuzz_require(*code == velmor::server::kWsProtocolError ||
                     *code == velmor::server::kWsInvalidData || *code == velmor::server::kWsTooBig);
      break;
    }
    if (message->closed) {
      if (message->close_code)
        fuzz_require(velmor::server::ws_close_code_sendable(*message->close_code));
      break;
    }
    fuzz_require(message->message.size() <= limit);
  }
  return 0;
}
