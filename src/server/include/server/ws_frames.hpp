// The frames of an upgraded WebSocket connection: reading the client's messages (masked,
// fragmented, with control frames between the fragments, at most 16 MiB, each in a block of its
// own that grows as the bytes come, all of them within one budget that a read waits for room in)
// and its close frame, failing a connection whose client breaks the protocol, and writing the
// server's frames, one unmasked binary frame per write.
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
#include "server/ws_message_memory.hpp"

namespace velmor::server {

// The largest message a client may send: the data payloads so far plus the frame being read.
inline constexpr std::uint64_t kWsMessageLimit = 16ull * 1024 * 1024;

// The close frame the server sends: FIN, opcode 8, no payload.
inline constexpr std::string_view kWsCloseFrame{"\x88\x00", 2};

// The codes a connection is failed with: a frame that breaks the protocol, a text message or a
// close reason that is not UTF-8, a message over the limit or past the budget of all messages.
inline constexpr std::uint16_t kWsProtocolError = 1002;
inline constexpr std::uint16_t kWsInvalidData = 1007;
inline constexpr std::uint16_t kWsTooBig = 1009;

// Whether a peer may send `code` in a close frame: 1000 to 1003, 1007 to 1014, or one of the
// codes of libraries and applications, 3000 to 4999. The others are reserved, or stand for a close
// that carried no code (1005), ended without a frame (1006) or failed its TLS (1015).
bool ws_close_code_sendable(std::uint16_t code);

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

// What one read of the client's side gave: a whole message, or its close frame (which drops any
// part of a message read before it) with the code it carried, none when it carried no payload.
struct WsReceived {
  WsMessage message;
  bool closed = false;
  std::optional<std::uint16_t> close_code;
};

// The close frame that answers a client's close: its code again, or no payload when it sent none.
std::string ws_close_reply(const WsReceived& received);

// Reads frames from `socket` until one message is whole or a close frame comes. Pings and pongs
// are dropped unanswered. A short read, an I/O failure or a message over `limit` bytes fails; a
// frame's announced length alone is enough to refuse it. Each data frame is admitted into
// `budget`, which the messages of every connection share, before its payload is read: while there
// is no room the read waits, for no longer than the socket's read time-out (then it fails as a
// read past its deadline), and a message that could not fit in the whole budget fails with a
// WsBreach of 1009. A breach of the protocol fails with a WsBreach, found from the frame's head
// before its payload is taken: reserved bits set, a reserved opcode, an unmasked frame, a control
// frame fragmented or over 125 bytes, a continuation with no message begun, a new message inside
// a fragmented one, or a close frame of one byte or with a code that may not be sent (1002); or a
// text message or a close reason that is not UTF-8 (1007).
Result<WsReceived> read_ws_message(const net::Socket& socket, std::uint64_t limit = kWsMessageLimit,
                                   WsMemoryBudget& budget = ws_message_budget());

// Reads one message as read_ws_message does, with the same checks, but drops its bytes as they
// come: it takes no room, and its result holds no bytes.
Result<WsReceived> skip_ws_message(const net::Socket& socket,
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
  // Sends `frame`, a whole close frame, unless one was sent already; nothing is sent after it.
  Status write_close_frame(std::string_view frame) const;
  const std::shared_ptr<WsSending>& sending() const { return sending_; }

 private:
  const net::Socket& socket_;
  std::shared_ptr<WsSending> sending_;
};

}  // namespace velmor::server
