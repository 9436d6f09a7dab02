#include "server/ws_frames.hpp"

#include <array>

namespace velmor::server {

namespace {

constexpr unsigned kOpClose = 8;
constexpr unsigned kOpPing = 9;
constexpr unsigned kOpPong = 10;

Error ws_message_too_big() {
  return Error("a WebSocket message bigger than a request may be", ErrorKind::Io)
      .detail(net::SocketFailure(net::IoFailure::InvalidData, 0));
}

std::uint64_t big_endian(const unsigned char* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

std::string ws_frame_head(std::uint64_t size) {
  std::string head(1, '\x82');
  std::size_t length_bytes = 0;
  if (size < 126) {
    head += static_cast<char>(size);
  } else if (size < 65536) {
    head += static_cast<char>(126);
    length_bytes = 2;
  } else {
    head += static_cast<char>(127);
    length_bytes = 8;
  }
  for (std::size_t i = length_bytes; i > 0; --i) {
    head += static_cast<char>((size >> (8 * (i - 1))) & 0xFF);
  }
  return head;
}

Result<std::optional<std::string>> read_ws_message(const net::Socket& socket, std::uint64_t limit) {
  std::string message;
  for (;;) {
    std::array<unsigned char, 8> head{};
    VELMOR_CHECK(socket.read_exact(reinterpret_cast<char*>(head.data()), 2));
    const bool fin = (head[0] & 0x80) != 0;
    const unsigned opcode = head[0] & 0x0F;
    const bool masked = (head[1] & 0x80) != 0;
    std::uint64_t length = head[1] & 0x7F;
    if (length >= 126) {
      const std::size_t count = length == 126 ? 2 : 8;
      VELMOR_CHECK(socket.read_exact(reinterpret_cast<char*>(head.data()), count));
      length = big_endian(head.data(), count);
    }
    // The sum is checked without overflow: the message so far is never above the limit.
    if (length > limit - message.size()) return ws_message_too_big();
    std::array<unsigned char, 4> key{};
    if (masked) VELMOR_CHECK(socket.read_exact(reinterpret_cast<char*>(key.data()), key.size()));

    const bool control = opcode == kOpClose || opcode == kOpPing || opcode == kOpPong;
    std::string dropped;
    std::string& into = control ? dropped : message;
    const std::size_t start = into.size();
    into.resize(start + static_cast<std::size_t>(length));
    VELMOR_CHECK(socket.read_exact(into.data() + start, static_cast<std::size_t>(length)));
    if (masked) {
      for (std::size_t i = 0; i < length; ++i) {
        into[start + i] =
            static_cast<char>(static_cast<unsigned char>(into[start + i]) ^ key[i % 4]);
      }
    }
    if (opcode == kOpClose) return std::optional<std::string>();
    if (!control && fin) return std::optional<std::string>(std::move(message));
  }
}

Status WsWriter::write_all(std::string_view bytes) {
  if (bytes.empty()) return ok();
  const std::string head = ws_frame_head(bytes.size());
  // The head waits in the socket for the payload (MSG_MORE), so the two writes leave together.
  VELMOR_CHECK(net::write_all_then_more(socket_.fd(), head));
  return socket_.write_all(bytes);
}

}  // namespace velmor::server
