#include "server/ws_frames.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "base/utf8.hpp"

namespace velmor::server {

namespace {

constexpr unsigned kOpContinuation = 0;
constexpr unsigned kOpText = 1;
constexpr unsigned kOpBinary = 2;
constexpr unsigned kOpClose = 8;
constexpr unsigned kOpPing = 9;
constexpr unsigned kOpPong = 10;
constexpr unsigned char kReservedBits = 0x70;
constexpr std::uint64_t kControlPayloadLimit = 125;
// A payload is read in pieces of at most this size, so that its message grows only as the bytes
// come and an announced length alone takes no memory.
constexpr std::size_t kPayloadChunk = std::size_t{64} * 1024;

Error ws_breach(std::string message, std::uint16_t code) {
  return Error(std::move(message), ErrorKind::Io)
      .detail(net::SocketFailure(net::IoFailure::InvalidData, 0))
      .detail(WsBreach(code));
}

Error ws_message_too_big() {
  return ws_breach("a WebSocket message bigger than a request may be", kWsTooBig);
}

Error ws_protocol_error(std::string what) {
  return ws_breach("a WebSocket frame that breaks the protocol: " + what, kWsProtocolError);
}

std::uint64_t big_endian(const unsigned char* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

void unmask(char* data, std::size_t size, std::size_t offset,
            const std::array<unsigned char, 4>& key) {
  for (std::size_t i = 0; i < size; ++i) {
    data[i] = static_cast<char>(static_cast<unsigned char>(data[i]) ^ key[(offset + i) % 4]);
  }
}

// Checks text that comes in pieces: a character split between two pieces is checked whole.
class Utf8Pieces {
 public:
  void add(std::string_view piece);
  bool valid_so_far() const { return valid_; }
  bool valid_whole() const { return valid_ && pending_.empty(); }

 private:
  std::string pending_;  // the start of a character whose other bytes have not come yet
  bool valid_ = true;
};

// How many bytes the character that `lead` begins takes; 1 for a byte that begins none.
std::size_t sequence_length(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 1;
}

// How many bytes at the end of `text` begin a character that is not whole there.
std::size_t unfinished_tail(std::string_view text) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, text.size()); ++back) {
    const char byte = text[text.size() - back];
    if ((static_cast<unsigned char>(byte) & 0xC0) == 0x80) continue;
    return sequence_length(byte) > back ? back : 0;
  }
  return 0;
}

void Utf8Pieces::add(std::string_view piece) {
  if (!valid_) return;
  if (!pending_.empty()) {
    const std::size_t whole = sequence_length(pending_[0]);
    const std::size_t taken = std::min(whole - pending_.size(), piece.size());
    pending_.append(piece.substr(0, taken));
    piece.remove_prefix(taken);
    if (pending_.size() < whole) return;
    valid_ = utf8_valid(pending_);
    pending_.clear();
    if (!valid_) return;
  }
  const std::size_t tail = unfinished_tail(piece);
  valid_ = utf8_valid(piece.substr(0, piece.size() - tail));
  pending_.assign(piece.substr(piece.size() - tail));
}

// Reads `length` payload bytes of the socket a piece at a time, unmasked: appended to `kept`, so
// that the message grows only as the bytes come, or dropped when there is none. A text message's
// bytes are checked as they come.
Status read_payload(const net::Socket& socket, std::uint64_t length,
                    const std::array<unsigned char, 4>& key, WsMessage* kept, Utf8Pieces* text) {
  std::string dropped;
  if (kept == nullptr)
    dropped.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, kPayloadChunk)));
  std::size_t done = 0;
  while (done < length) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kPayloadChunk));
    char* at = dropped.data();
    if (kept != nullptr) {
      VELMOR_TRY_ASSIGN(at, kept->extend(piece));
    }
    VELMOR_CHECK(socket.read_exact(at, piece));
    unmask(at, piece, done, key);
    if (text != nullptr) text->add({at, piece});
    done += piece;
  }
  return ok();
}

// How long a read may wait for room in the budget: as long as a read may wait for bytes.
net::Clock::time_point room_deadline(const net::Socket& socket) {
  const std::chrono::microseconds wait = socket.read_timeout();
  if (wait.count() <= 0) return net::Clock::time_point::max();
  return net::Clock::now() + wait;
}

// A control frame's payload, at most 125 bytes.
struct ControlPayload {
  std::array<char, kControlPayloadLimit> bytes{};
  std::size_t size = 0;
  std::string_view view() const { return {bytes.data(), size}; }
};

Result<ControlPayload> read_control_payload(const net::Socket& socket, std::uint64_t length,
                                            const std::array<unsigned char, 4>& key) {
  ControlPayload payload;
  payload.size = static_cast<std::size_t>(length);
  VELMOR_CHECK(socket.read_exact(payload.bytes.data(), payload.size));
  unmask(payload.bytes.data(), payload.size, 0, key);
  return payload;
}

// The client's close frame, checked: no payload, or a code that may be sent followed by a reason
// in UTF-8.
Result<WsReceived> read_close(const ControlPayload& payload) {
  WsReceived closed;
  closed.closed = true;
  if (payload.size == 0) return closed;
  if (payload.size == 1) return ws_protocol_error("a close frame of one byte");
  const auto* bytes = reinterpret_cast<const unsigned char*>(payload.bytes.data());
  const auto code = static_cast<std::uint16_t>(big_endian(bytes, 2));
  if (!ws_close_code_sendable(code)) {
    return ws_protocol_error("the close code " + std::to_string(code) + ", which is never sent");
  }
  if (!utf8_valid(payload.view().substr(2))) {
    return ws_breach("a WebSocket close reason that is not UTF-8", kWsInvalidData);
  }
  closed.close_code = code;
  return closed;
}

// What the frame's head says, checked against what came before it.
struct FrameHead {
  bool fin = false;
  unsigned opcode = 0;
  std::uint64_t length = 0;
  std::array<unsigned char, 4> key{};
};

bool is_control(unsigned opcode) {
  return opcode >= kOpClose;
}

Result<FrameHead> read_frame_head(const net::Socket& socket, bool in_message) {
  std::array<unsigned char, 8> head{};
  VELMOR_CHECK(socket.read_exact(reinterpret_cast<char*>(head.data()), 2));
  FrameHead frame;
  frame.fin = (head[0] & 0x80) != 0;
  frame.opcode = head[0] & 0x0F;
  const bool masked = (head[1] & 0x80) != 0;
  frame.length = head[1] & 0x7F;
  // Every fault is found before a byte of the payload is taken.
  if ((head[0] & kReservedBits) != 0) return ws_protocol_error("reserved bits set");
  const bool known =
      frame.opcode <= kOpBinary || (frame.opcode >= kOpClose && frame.opcode <= kOpPong);
  if (!known) return ws_protocol_error("a reserved opcode");
  if (!masked) return ws_protocol_error("a client frame without a mask");
  if (is_control(frame.opcode)) {
    if (!frame.fin) return ws_protocol_error("a fragmented control frame");
    if (frame.length > kControlPayloadLimit) {
      return ws_protocol_error("a control frame over 125 bytes");
    }
  } else if (frame.opcode == kOpContinuation && !in_message) {
    return ws_protocol_error("a continuation with no message begun");
  } else if (frame.opcode != kOpContinuation && in_message) {
    return ws_protocol_error("a new message inside a fragmented one");
  }
  if (frame.length >= 126) {
    const std::size_t count = frame.length == 126 ? 2 : 8;
    VELMOR_CHECK(socket.read_exact(reinterpret_cast<char*>(head.data()), count));
    frame.length = big_endian(head.data(), count);
  }
  VELMOR_CHECK(socket.read_exact(reinterpret_cast<char*>(frame.key.data()), frame.key.size()));
  return frame;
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

std::string ws_close_frame(std::uint16_t code) {
  return std::string{'\x88', '\x02', static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

bool ws_close_code_sendable(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
         (code >= 3000 && code <= 4999);
}

std::string ws_close_reply(const WsReceived& received) {
  return received.close_code ? ws_close_frame(*received.close_code) : std::string(kWsCloseFrame);
}

namespace {

// Reads frames until one message is whole or a close frame comes: its data payloads kept in a
// message within `budget`, each frame admitted before its payload is read, or dropped as they come
// when there is no budget.
Result<WsReceived> read_message(const net::Socket& socket, std::uint64_t limit,
                                WsMemoryBudget* budget) {
  WsReceived got;
  if (budget != nullptr) got.message = WsMessage(limit, *budget);
  std::uint64_t size = 0;
  bool in_message = false;
  std::optional<Utf8Pieces> text;
  for (;;) {
    VELMOR_TRY_ASSIGN(const FrameHead frame, read_frame_head(socket, in_message));
    if (is_control(frame.opcode)) {
      VELMOR_TRY_ASSIGN(const ControlPayload payload,
                        read_control_payload(socket, frame.length, frame.key));
      if (frame.opcode == kOpClose) return read_close(payload);
      continue;
    }
    // The sum is checked without overflow: the message so far is never above the limit.
    if (frame.length > limit - size) return ws_message_too_big();
    if (!in_message && frame.opcode == kOpText) text.emplace();
    in_message = true;
    WsMessage* const kept = budget != nullptr ? &got.message : nullptr;
    if (kept != nullptr) VELMOR_CHECK(kept->admit(frame.length, frame.fin, room_deadline(socket)));
    VELMOR_CHECK(read_payload(socket, frame.length, frame.key, kept, text ? &*text : nullptr));
    size += frame.length;
    const bool text_valid = !text || (frame.fin ? text->valid_whole() : text->valid_so_far());
    if (!text_valid) {
      return ws_breach("a WebSocket text message that is not UTF-8", kWsInvalidData);
    }
    if (frame.fin) return got;
  }
}

}  // namespace

Result<WsReceived> read_ws_message(const net::Socket& socket, std::uint64_t limit,
                                   WsMemoryBudget& budget) {
  return read_message(socket, limit, &budget);
}

Result<WsReceived> skip_ws_message(const net::Socket& socket, std::uint64_t limit) {
  return read_message(socket, limit, nullptr);
}

std::optional<std::uint16_t> ws_breach_code(const Error& error) {
  const WsBreach* breach = error.find_detail<WsBreach>();
  if (breach == nullptr) return std::nullopt;
  return breach->code;
}

Status WsWriter::write_all(std::string_view bytes) {
  if (bytes.empty()) return ok();
  const std::string head = ws_frame_head(bytes.size());
  const std::lock_guard lock(sending_->mutex);
  if (sending_->closed) return Error("the WebSocket connection is closing", ErrorKind::Io);
  // The head waits in the socket for the payload (MSG_MORE), so the two writes leave together.
  VELMOR_CHECK(net::write_all_then_more(socket_.fd(), head));
  return socket_.write_all(bytes);
}

Status WsWriter::write_close(std::uint16_t code) const {
  return write_close_frame(code == 0 ? std::string(kWsCloseFrame) : ws_close_frame(code));
}

Status WsWriter::write_close_frame(std::string_view frame) const {
  const std::lock_guard lock(sending_->mutex);
  if (sending_->closed) return ok();
  sending_->closed = true;
  return socket_.write_all(frame);
}

}  // namespace velmor::server
