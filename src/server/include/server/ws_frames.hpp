// The frames of an upgraded WebSocket connection: reading the client's messages (masked,
// fragmented, with control frames between the fragments, at most 16 MiB, their buffer growing as
// the bytes come) and failing a connection whose client breaks the protocol, and writing the
// server's, one unmasked binary frame per write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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

// The codes a connection is failed with: a frame that breaks the protocol, a text message that is
// not UTF-8, a message over the limit.
inline constexpr std::uint16_t kWsProtocolError = 1002;
inline constexpr std::uint16_t kWsInvalidData = 1007;
inline constexpr std::uint16_t kWsTooBig = 1009;

// Carried by a read that failed because the client broke the protocol: the code to close with.
struct WsBreach final : ErrorDetail {
  explicit WsBreach(std::uint16_t c) : code(c) {}
  std::uint16_t code;
};

// The close frame that fails a connection with `code`.
std::string ws_close_frame(std::uint16_t code);
// The close code of a failed read that was the client's breach, none for any other failure.
std::optional<std::uint16_t> ws_breach_code(const Error& error);

// The header of one unmasked binary frame carrying `size` bytes: 0x82, then the length in the
// shortest of its three forms.
std::string ws_frame_head(std::uint64_t size);

// Reads frames from `socket` until one message is whole: its bytes, or none when a close frame
// came first. Pings and pongs are dropped unanswered. A short read, an I/O failure or a message
// over `limit` bytes fails; a frame's announced length alone is enough to refuse it. A breach of
// the protocol fails with a WsBreach, found from the frame's head before its payload is taken:
// reserved bits set, a reserved opcode, an unmasked frame, a control frame fragmented or over 125
// bytes, a continuation with no message begun, a new message inside a fragmented one (1002), or a
// text message that is not UTF-8 (1007).
Result<std::optional<std::string>> read_ws_message(const net::Socket& socket,
                                                   std::uint64_t limit = kWsMessageLimit);

// What the writers of one connection share, so that frames written from two threads never
// interleave and nothing follows the close frame.
struct WsSending {
  std::mutex mutex;
  bool closed = false;
};

// The writing side of an upgraded connection: each write of some bytes goes out as one binary
// message of exactly those bytes; a write of nothing sends nothing. Writers made with the same
// `sending` on handles of one connection take turns.
class WsWriter final : public net::HttpWriter {
 public:
  explicit WsWriter(const net::Socket& socket,
                    std::shared_ptr<WsSending> sending = std::make_shared<WsSending>())
      : socket_(socket), sending_(std::move(sending)) {}
  Status write_all(std::string_view bytes) override;
  // Sends the close frame, with `code` unless it is 0; nothing when one was sent already.
  Status write_close(std::uint16_t code = 0) const;
  const std::shared_ptr<WsSending>& sending() const { return sending_; }

 private:
  const net::Socket& socket_;
  std::shared_ptr<WsSending> sending_;
};

}  // namespace velmor::server
