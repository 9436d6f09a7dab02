// A raw WebSocket client of the editor server's endpoint on a loopback connection: the opening
// request, masked client frames, the 101 answer, and the server's binary frames taken apart again.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/http_peers.hpp"
#include "net/socket.hpp"
#include "server/router.hpp"
#include "server/serve_exchange.hpp"
#include "server/serve_state.hpp"

namespace velmor::server::test {

inline constexpr const char* kSampleKey = "dGhlIHNhbXBsZSBub25jZQ==";
inline const std::string kUpgraded =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

inline std::string upgrade_request(const std::string& headers) {
  return "GET /api/ws?token=" + std::string(kToken) + " HTTP/1.1\r\nHost: 127.0.0.1:7373\r\n" +
         headers + "\r\n";
}

inline std::string opening(const std::string& more = "") {
  return upgrade_request("Upgrade: websocket\r\nSec-WebSocket-Key: " + std::string(kSampleKey) +
                         "\r\n" + more);
}

// A masked client frame, its length in the shortest form.
inline std::string masked_frame(unsigned first, std::string_view payload) {
  std::string frame{static_cast<char>(first)};
  std::size_t length_bytes = 0;
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    length_bytes = payload.size() < 65536 ? 2 : 8;
    frame += static_cast<char>(0x80 | (length_bytes == 2 ? 126 : 127));
  }
  for (std::size_t i = length_bytes; i > 0; --i) {
    frame += static_cast<char>((payload.size() >> (8 * (i - 1))) & 0xFF);
  }
  constexpr std::array<char, 4> kKey{'\x12', '\x34', '\x56', '\x78'};
  frame.append(kKey.data(), kKey.size());
  for (std::size_t i = 0; i < payload.size(); ++i)
    frame += static_cast<char>(payload[i] ^ kKey[i % 4]);
  return frame;
}

// What a client received after the 101 answer: the payloads of the binary frames joined, and
// whether the last frame was the close frame 0x88 0x00.
struct Received {
  std::string head;
  std::string bytes;
  bool closed_by_frame = false;
  std::string rest;  // bytes that were no frame of the server's
};

inline Received split_frames(const std::string& all) {
  Received got;
  const std::size_t end = all.find("\r\n\r\n");
  if (end == std::string::npos) {
    got.head = all;
    return got;
  }
  got.head = all.substr(0, end + 4);
  std::size_t at = end + 4;
  while (at + 2 <= all.size()) {
    const auto first = static_cast<unsigned char>(all[at]);
    std::uint64_t length = static_cast<unsigned char>(all[at + 1]);
    std::size_t header = 2;
    if (length == 126 || length == 127) {
      const std::size_t count = length == 126 ? 2 : 8;
      length = 0;
      for (std::size_t i = 0; i < count; ++i) {
        length = (length << 8) | static_cast<unsigned char>(all[at + 2 + i]);
      }
      header += count;
    }
    if (first == 0x88 && length == 0 && at + 2 == all.size()) {
      got.closed_by_frame = true;
      return got;
    }
    if (first != 0x82 || at + header + length > all.size()) break;
    got.bytes += all.substr(at + header, length);
    at += header + length;
  }
  got.rest = all.substr(at);
  return got;
}

// The 101 answer, read byte by byte so that nothing after it is taken.
inline std::string read_upgrade(const net::Socket& client) {
  std::string head;
  char byte = 0;
  while (!head.ends_with("\r\n\r\n") && client.read_exact(&byte, 1).ok()) head += byte;
  return head;
}

// Opens a WebSocket through the connection handler, sends `messages` as masked frames, and gives
// everything received until the server closed. With `close` set the client sends its close
// frame too: at once when there are no messages, else once the server's close frame has come
// (a close sent with the messages may shut the connection before the route has answered).
inline std::string talk(const std::vector<std::string>& messages, bool close,
                        const ServeState& state = fixture_state()) {
  using namespace std::string_view_literals;
  net::test::HttpPeers peers = net::test::http_peers();
  const ServeServices services = fixture_services();
  std::thread server([&, socket = std::move(peers.server)]() mutable {
    (void)serve_handle_request(std::move(socket), state, services);
  });
  // A client waits for the 101 answer before it sends frames.
  EXPECT_TRUE(peers.client.write_all(opening()).ok());
  std::string answer = read_upgrade(peers.client);
  std::string bytes;
  for (const std::string& message : messages) bytes += masked_frame(0x81, message);
  if (close && messages.empty()) bytes += masked_frame(0x88, "");
  EXPECT_TRUE(peers.client.write_all(bytes).ok());
  if (close && !messages.empty()) {
    char byte = 0;
    while (!answer.ends_with("\x88\x00"sv) && peers.client.read_exact(&byte, 1).ok()) {
      answer += byte;
    }
    EXPECT_TRUE(peers.client.write_all(masked_frame(0x88, "")).ok());
  }
  answer += net::test::read_until_closed(peers.client);
  server.join();
  return answer;
}

}  // namespace velmor::server::test
