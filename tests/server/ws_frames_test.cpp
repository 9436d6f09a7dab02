// WebSocket frames on a real loopback connection: the client's messages as the server reads them
// (masks, the three length forms, fragments with control frames between them, the size limit,
// the breaches of the protocol with their close codes, a message growing only as its bytes come,
// the budget that the messages of all connections share) and the server's binary frames as a
// client receives them.
#include "server/ws_frames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// What a read gave as text: the message's bytes, or none for a close frame.
std::optional<std::string> message_text(const WsReceived& received) {
  if (received.closed) return std::nullopt;
  return std::string(received.message.bytes());
}

// Reads one message of at most `limit` bytes on the server's end of a connection after the
// client sent `bytes` and ended its side: its text, or none for a close frame.
Result<std::optional<std::string>> read_sent(const std::string& bytes,
                                             std::uint64_t limit = kWsMessageLimit) {
  net::test::HttpPeers peers = net::test::http_peers();
  std::thread sender = net::test::send_then_end(peers.client, bytes);
  Result<WsReceived> received = read_ws_message(peers.server, limit);
  net::shutdown(peers.server.fd(), net::ShutdownSide::both);
  sender.join();
  if (!received.ok()) return std::move(received).error();
  return message_text(*received);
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
      {"UTF-8 text", client_frame(0x81, "caf\xC3\xA9"), "caf\xC3\xA9"},
      {"text cut between fragments inside a character",
       client_frame(0x01, "caf\xC3") + client_frame(0x80, "\xA9"), "caf\xC3\xA9"},
      {"16-bit length", client_frame(0x82, std::string(300, 'x')), std::string(300, 'x')},
      {"64-bit length", client_frame(0x82, big), big},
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

TEST(WsFrames, ABreachOfTheProtocolFailsWithItsCloseCode) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint16_t code;
  };
  const std::string begun = client_frame(0x01, "part");
  const Case cases[] = {
      {"reserved bit 1", client_frame(0xC2, "r"), kWsProtocolError},
      {"reserved bit 3", client_frame(0x92, "r"), kWsProtocolError},
      {"an unmasked frame", client_frame(0x82, "raw", false), kWsProtocolError},
      {"an unmasked close frame", client_frame(0x88, "", false), kWsProtocolError},
      {"a ping over 125 bytes", client_frame(0x89, std::string(126, 'p')), kWsProtocolError},
      {"a fragmented ping", client_frame(0x09, "p"), kWsProtocolError},
      {"a fragmented close", client_frame(0x08, ""), kWsProtocolError},
      {"a continuation first", client_frame(0x80, "lost"), kWsProtocolError},
      {"a text frame inside a message", begun + client_frame(0x81, "new"), kWsProtocolError},
      {"a binary frame inside a message", begun + client_frame(0x02, "new"), kWsProtocolError},
      {"reserved data opcode 3", client_frame(0x83, "x"), kWsProtocolError},
      {"reserved control opcode 11", client_frame(0x8B, "x"), kWsProtocolError},
      {"reserved opcode 15", client_frame(0x8F, "x"), kWsProtocolError},
      {"text that is not UTF-8", client_frame(0x81, "caf\xE9"), kWsInvalidData},
      {"text ending inside a character", client_frame(0x01, "a") + client_frame(0x80, "\xC3"),
       kWsInvalidData},
      {"a message over the limit", client_frame(0x82, "", true, kWsMessageLimit + 1), kWsTooBig},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The client's side stays open: a breach is found without waiting for more bytes.
    net::test::HttpPeers peers = net::test::http_peers();
    ASSERT_TRUE(peers.client.write_all(c.bytes).ok());
    const Result<WsReceived> got = read_ws_message(peers.server);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(ws_breach_code(got.error()), c.code) << got.error().text();
  }
  // A short read is no breach: nothing is sent back for it.
  const Result<std::optional<std::string>> short_read = read_sent("\x82");
  ASSERT_FALSE(short_read.ok());
  EXPECT_EQ(ws_breach_code(short_read.error()), std::nullopt);
  EXPECT_EQ(ws_close_frame(kWsProtocolError), std::string("\x88\x02\x03\xEA", 4));
}

TEST(WsFrames, AnAnnouncedFrameCostsOnlyTheBytesThatCame) {
  // 16 MiB announced, 200 KiB sent: the message holds about what came, not what was announced.
  constexpr std::size_t kSent = std::size_t{200} * 1024;
  WsMemoryBudget budget(kWsMessagesInFlight);
  net::test::HttpPeers peers = net::test::http_peers();
  std::thread reader([&] { (void)read_ws_message(peers.server, kWsMessageLimit, budget); });
  const std::string frame = client_frame(0x82, std::string(kSent, 'x'), true, kWsMessageLimit);
  ASSERT_TRUE(peers.client.write_all(frame).ok());
  // Once the reader has taken every byte sent it waits for the rest, its message as it is then.
  while (peers.server.bytes_waiting() > 0) std::this_thread::yield();
  while (budget.in_use() < kSent) std::this_thread::yield();
  EXPECT_LE(budget.in_use(), kSent + std::size_t{64} * 1024);
  net::shutdown(peers.client.fd(), net::ShutdownSide::both);
  reader.join();
  EXPECT_EQ(budget.in_use(), 0U);
}

TEST(WsFrames, MessagesOfAllConnectionsShareOneBudget) {
  // Room for 256 KiB in all: one connection holds 192 KiB of a message it has not finished.
  constexpr std::size_t kKiB = 1024;
  WsMemoryBudget budget(256 * kKiB);
  net::test::HttpPeers holder = net::test::http_peers();
  Result<WsReceived> held = Error("not read", ErrorKind::Other);
  std::thread holding([&] { held = read_ws_message(holder.server, kWsMessageLimit, budget); });
  ASSERT_TRUE(holder.client.write_all(client_frame(0x02, std::string(192 * kKiB, 'h'))).ok());
  while (budget.in_use() < 192 * kKiB) std::this_thread::yield();

  // A message of another connection that would pass the budget fails it with 1009; one that fits
  // is read.
  struct Case {
    std::size_t size;
    std::optional<std::uint16_t> code;
  };
  const Case cases[] = {{128 * kKiB, kWsTooBig}, {64 * kKiB, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    net::test::HttpPeers other = net::test::http_peers();
    std::thread sender =
        net::test::send_then_end(other.client, client_frame(0x82, std::string(c.size, 'o')));
    const Result<WsReceived> got = read_ws_message(other.server, kWsMessageLimit, budget);
    sender.join();
    if (c.code) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(ws_breach_code(got.error()), c.code) << got.error().text();
    } else {
      ASSERT_TRUE(got.ok()) << got.error().text();
      EXPECT_EQ(got->message.size(), c.size);
    }
  }
  EXPECT_EQ(budget.in_use(), 192 * kKiB);

  // The held message is finished, and gives its memory back when it is dropped.
  ASSERT_TRUE(holder.client.write_all(client_frame(0x80, "end")).ok());
  holding.join();
  ASSERT_TRUE(held.ok()) << held.error().text();
  EXPECT_EQ(held->message.size(), 192 * kKiB + 3);
  held = Error("dropped", ErrorKind::Other);
  EXPECT_EQ(budget.in_use(), 0U);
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
