// The frames of an upgraded WebSocket connection: reading the client's messages (masked or not,
// fragmented, with control frames between the fragments, at most 16 MiB) and writing the
// server's, one unmasked binary frame per write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/http_stream.hpp"
#include "net/socket.hpp"

namespace velmor::server {

// The largest message a client may send: the data payloads so far plus the frame being read.
inline constexpr std::uint64_t kWsMessageLimit = 16ull * 1024 * 1024;

// The close frame the server sends: FIN, opcode 8, no payload.
inline constexpr std::string_view kWsCloseFrame{"\x88\x00", 2};

// The header of one unmasked binary frame carrying `size` bytes: 0x82, then the length in the
// shortest of its three forms.
std::string ws_frame_head(std::uint64_t size);

// Reads frames from `socket` until one message is whole: its bytes, or none when a close frame
// came first. Pings and pongs are dropped unanswered. A short read, an I/O failure or a message
// over `limit` bytes fails; a frame's announced length alone is enough to refuse it.
Result<std::optional<std::string>> read_ws_message(const net::Socket& socket,
                                                   std::uint64_t limit = kWsMessageLimit);

// The writing side of an upgraded connection: each write of some bytes goes out as one binary
// message of exactly those bytes; a write of nothing sends nothing.
class WsWriter final : public net::HttpWriter {
 public:
  explicit WsWriter(const net::Socket& socket) : socket_(socket) {}
  Status write_all(std::string_view bytes) override;

 private:
  const net::Socket& socket_;
};

}  // namespace velmor::server
