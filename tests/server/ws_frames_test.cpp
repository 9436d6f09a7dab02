// WebSocket frames on a real loopback connection: the client's messages as the server reads them
// (masks, the three length forms, fragments with control frames between them, the size limit)
// and the server's binary frames as a client receives them.
#include "server/ws_frames.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "net/http_peers.hpp"

namespace velmor::server {
namespace {

constexpr std::string_view kOverLimit = "a WebSocket message bigger than a request may be";

// One client frame: the first byte (FIN and opcode), the length in its shortest form or the
// form asked for, and the payload masked with a fixed key unless `masked` is off.
std::string client_frame(unsigned first, std::string_view payload, bool masked = true,
                         std::uint64_t announced = UINT64_MAX) {
  const std::uint64_t length = announced == UINT64_MAX ? payload.size() : announced;
  std::string frame(1, static_cast<char>(first));
  const char mask_bit = masked ? '\x80' : '\0';
  int length_bytes = 0;
  if (length < 126) {
    frame += static_cast<char>(mask_bit | static_cast<char>(length));
  } else if (length < 65536) {
    frame += static_cast<char>(mask_bit | 126);
    length_bytes = 2;
  } else {
    frame += static_cast<char>(mask_bit | 127);
    length_bytes = 8;
  }
  for (int i = length_bytes - 1; i >= 0; --i)
    frame += static_cast<char>((length >> (8 * i)) & 0xFF);
  constexpr std::array<unsigned char, 4> kKey{0x37, 0xFA, 0x21, 0x3D};
  if (masked) frame.append(reinterpret_cast<const char*>(kKey.data()), kKey.size());
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame += masked ? static_cast<char>(static_cast<unsigned char>(payload[i]) ^ kKey[i % 4])
                    : payload[i];
  }
  return frame;
}

// Reads one message of at most `limit` bytes on the server's end of a connection after the
// client sent `bytes` and ended its side.
Result<std::optional<std::string>> read_sent(const std::string& bytes,
                                             std::uint64_t limit = kWsMessageLimit) {
  net::test::HttpPeers peers = net::test::http_peers();
  std::thread sender = net::test::send_then_end(peers.client, bytes);
  Result<std::optional<std::string>> message = read_ws_message(peers.server, limit);
  net::shutdown(peers.server.fd(), net::ShutdownSide::both);
  sender.join();
  return message;
}

TEST(WsFrames, ClientMessagesAreJoinedUnmaskedAndControlFramesSkipped) {
  const std::string big(70000, 'b');
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> message;  // none: the closed result
  };
  const std::vector<Case> cases = {
      {"masked text", client_frame(0x81, "Hello"), "Hello"},
      {"unmasked binary as it stands", client_frame(0x82, "raw", false), "raw"},
      {"16-bit length", client_frame(0x82, std::string(300, 'x')), std::string(300, 'x')},
      {"64-bit length", client_frame(0x82, big), big},
      {"reserved bits ignored", client_frame(0xF2, "r"), "r"},
      {"fragments around a ping",
       client_frame(0x01, "Hel") + client_frame(0x89, "ping") + client_frame(0x80, "lo"), "Hello"},
      {"a pong first", client_frame(0x8A, "") + client_frame(0x82, "x"), "x"},
      {"a close frame", client_frame(0x88, "\x03\xE8"), std::nullopt},
      {"a close frame inside a message", client_frame(0x01, "part") + client_frame(0x88, ""),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::optional<std::string>> got = read_sent(c.bytes);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, c.message);
  }
}

TEST(WsFrames, AMessageAtTheLimitIsReadAndOneByteMoreIsNot) {
  // A limit past 64 KiB keeps the lengths in their 64-bit form, as the server's limit has them.
  constexpr std::uint64_t kLimit = 1 << 17;
  const std::string whole(kLimit, 'm');
  const std::string half(kLimit / 2, 'm');
  const Result<std::optional<std::string>> one = read_sent(client_frame(0x82, whole), kLimit);
  ASSERT_TRUE(one.ok()) << one.error().text();
  EXPECT_EQ(one->value().size(), kLimit);
  const Result<std::optional<std::string>> two =
      read_sent(client_frame(0x02, half) + client_frame(0x80, half), kLimit);
  ASSERT_TRUE(two.ok()) << two.error().text();
  EXPECT_EQ(two->value().size(), kLimit);

  struct Case {
    const char* name;
    std::string bytes;
  };
  // The payloads of the refused frames are never sent: the length alone refuses them.
  const Case refused[] = {
      {"one frame", client_frame(0x82, "", true, kLimit + 1)},
      {"the second frame",
       client_frame(0x02, half) + client_frame(0x80, "", true, half.size() + 1)},
      {"a 64-bit length past any buffer", client_frame(0x82, "", true, UINT64_MAX - 1)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const Result<std::optional<std::string>> got = read_sent(c.bytes, kLimit);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), kOverLimit);
  }
}

TEST(WsFrames, TheServersLimitIsSixteenMebibytes) {
  constexpr std::uint64_t kSixteenMebibytes = 16ull * 1024 * 1024;
  // Lengths announced and not sent: one byte more is refused by its length alone, while the
  // limit itself is read on and ends short.
  const struct {
    std::uint64_t announced;
    bool refused;
  } cases[] = {{kSixteenMebibytes + 1, true}, {kSixteenMebibytes, false}, {UINT64_MAX - 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.announced);
    const Result<std::optional<std::string>> got =
        read_sent(client_frame(0x82, "", true, c.announced));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text() == kOverLimit, c.refused) << got.error().text();
  }
}

TEST(WsFrames, AShortFrameFails) {
  EXPECT_FALSE(read_sent("\x82").ok());
  EXPECT_FALSE(read_sent(client_frame(0x82, "whole").substr(0, 8)).ok());
}

TEST(WsFrames, ServerWritesOneBinaryFrameInTheShortestLengthForm) {
  struct Case {
    std::size_t size;
    std::string head;
  };
  const Case cases[] = {
      {1, std::string("\x82\x01", 2)},
      {125, std::string("\x82\x7D", 2)},
      {126, std::string("\x82\x7E\x00\x7E", 4)},
      {65535, std::string("\x82\x7E\xFF\xFF", 4)},
      {65536, std::string("\x82\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(ws_frame_head(c.size), c.head);
    net::test::HttpPeers peers = net::test::http_peers();
    const std::string payload(c.size, 'p');
    std::thread server([&] {
      WsWriter writer(peers.server);
      EXPECT_TRUE(writer.write_all("").ok());
      EXPECT_TRUE(writer.write_all(payload).ok());
      peers.server.close();
    });
    const std::string got = net::test::read_until_closed(peers.client);
    server.join();
    EXPECT_EQ(got, c.head + payload);
  }
}

}  // namespace
}  // namespace velmor::server
