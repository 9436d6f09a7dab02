// WebSocket frames on a real loopback connection: the client's messages as the server reads them
// (masks, the three length forms, fragments with control frames between them, the size limit,
// the breaches of the protocol with their close codes, the budget that the messages of all
// connections share and wait for room in, messages read and dropped as they come) and the server's
// binary frames as a client receives them.
#include "server/ws_frames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <barrier>
#include <chrono>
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

constexpr std::size_t kKiB = 1024;

// Connections whose messages are read at once within one budget: each client sends its frames,
// and the clients of more than one frame each wait, after each frame but the last, until all of
// them have sent that far and the server has taken those frames or waits for room for them (so
// their messages are half-read together). Each reader drops its
// message as soon as it is read, as the server does. Gives the size of each message read, or its
// failure; a read waits at most 20 s for bytes or room, so a lock-up fails rather than hangs.
std::vector<Result<std::size_t>> read_together(const std::vector<std::vector<std::string>>& sent,
                                               WsMemoryBudget& budget, std::uint64_t limit) {
  std::vector<net::test::HttpPeers> peers;
  for (std::size_t i = 0; i < sent.size(); ++i) peers.push_back(net::test::http_peers());
  std::vector<std::size_t> fragmented;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i].size() > 1) fragmented.push_back(i);
  }
  // A step ends once the server has taken each fragmented message's frame, or waits for room
  // for it.
  const auto settled = [&]() noexcept {
    for (;;) {
      const auto taken = static_cast<std::size_t>(
          std::count_if(fragmented.begin(), fragmented.end(),
                        [&](std::size_t i) { return peers[i].server.bytes_waiting() == 0; }));
      if (taken + budget.waiting() >= fragmented.size()) return;
      std::this_thread::yield();
    }
  };
  std::barrier step(std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(fragmented.size()), 1),
                    settled);
  std::vector<Result<std::size_t>> got(sent.size(), Error("not read", ErrorKind::Other));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_TRUE(peers[i].server.set_read_timeout(std::chrono::seconds(20)).ok());
    threads.emplace_back([&, i] {
      Result<WsReceived> received = read_ws_message(peers[i].server, limit, budget);
      if (received.ok()) {
        got[i] = received->message.size();
      } else {
        got[i] = std::move(received).error();
      }
    });
    threads.emplace_back([&, i] {
      const std::vector<std::string>& frames = sent[i];
      for (std::size_t f = 0; f < frames.size(); ++f) {
        (void)peers[i].client.write_all(frames[f]);
        if (frames.size() > 1 && f + 1 < frames.size()) step.arrive_and_wait();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return got;
}

TEST(WsFrames, MessagesPastTheBudgetWaitForRoomAndAreEachRead) {
  // Room for 256 KiB in all, messages of at most 128 KiB.
  const std::string whole = client_frame(0x82, std::string(128 * kKiB, 'w'));
  const std::vector<std::string> fragmented = {
      client_frame(0x02, std::string(16 * kKiB, 'f')),
      client_frame(0x89, "ping"),
      client_frame(0x80, std::string(60 * kKiB, 'g')),
  };
  const std::vector<std::string> three_frames = {
      client_frame(0x01, std::string(48 * kKiB, 'a')),
      client_frame(0x00, std::string(48 * kKiB, 'b')),
      client_frame(0x80, std::string(32 * kKiB, 'c')),
  };
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> sent;
    std::vector<std::size_t> sizes;
  };
  const std::vector<Case> cases = {
      {"six whole messages", std::vector(6, std::vector{whole}), std::vector(6, 128 * kKiB)},
      // Each first frame alone fits, and four of them would fill the budget with messages that
      // all need more.
      {"four fragmented messages begun together", std::vector(4, fragmented),
       std::vector(4, 76 * kKiB)},
      {"fragmented and whole messages interleaved",
       {three_frames, {whole}, three_frames, {whole}, three_frames, {whole}},
       std::vector(6, 128 * kKiB)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WsMemoryBudget budget(256 * kKiB);
    const std::vector<Result<std::size_t>> got = read_together(c.sent, budget, 128 * kKiB);
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_TRUE(got[i].ok()) << i << ": " << got[i].error().text();
      EXPECT_EQ(*got[i], c.sizes[i]) << i;
    }
    EXPECT_EQ(budget.in_use(), 0U);
  }
}

TEST(WsFrames, AMessageIsAdmittedByItsAnnouncedLengthAndAWaitForRoomIsBounded) {
  WsMemoryBudget budget(256 * kKiB);
  // A whole message announced at 256 KiB takes all the room before its bytes have come.
  net::test::HttpPeers holder = net::test::http_peers();
  Result<WsReceived> held = Error("not read", ErrorKind::Other);
  std::thread holding([&] { held = read_ws_message(holder.server, 256 * kKiB, budget); });
  const std::string announced = client_frame(0x82, std::string(256 * kKiB, 'h'));
  ASSERT_TRUE(holder.client.write_all(announced.substr(0, 4 * kKiB)).ok());
  while (budget.in_use() < 256 * kKiB) std::this_thread::yield();

  // Meanwhile a message over the limit is still refused at once with 1009, and one within it
  // waits for room no longer than its reads may wait for bytes.
  struct Case {
    const char* name;
    std::string frame;
    std::optional<std::uint16_t> code;
  };
  const Case cases[] = {
      {"over the limit", client_frame(0x82, "", true, 256 * kKiB + 1), kWsTooBig},
      {"within the limit", client_frame(0x82, std::string(kKiB, 'o')), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net::test::HttpPeers other = net::test::http_peers();
    ASSERT_TRUE(other.server.set_read_timeout(std::chrono::milliseconds(100)).ok());
    ASSERT_TRUE(other.client.write_all(c.frame).ok());
    const Result<WsReceived> got = read_ws_message(other.server, 256 * kKiB, budget);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(ws_breach_code(got.error()), c.code) << got.error().text();
    EXPECT_EQ(net::deadline_passed(got.error()), !c.code) << got.error().text();
  }

  // The held message is finished, and gives its room back when it is dropped.
  ASSERT_TRUE(holder.client.write_all(announced.substr(4 * kKiB)).ok());
  holding.join();
  ASSERT_TRUE(held.ok()) << held.error().text();
  EXPECT_EQ(held->message.size(), 256 * kKiB);
  held = Error("dropped", ErrorKind::Other);
  EXPECT_EQ(budget.in_use(), 0U);
}

TEST(WsFrames, AMessageSkippedIsCheckedButTakesNoRoom) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::uint16_t> code;  // none: read
  };
  const std::string split_character = client_frame(0x01, "caf\xC3") + client_frame(0x80, "\xA9 ok");
  const Case cases[] = {
      {"a big binary message", client_frame(0x82, std::string(200 * kKiB, 'x')), std::nullopt},
      {"a character split between two frames", split_character, std::nullopt},
      {"text that is not UTF-8", client_frame(0x81, std::string(70000, 'a') + "\xE9"),
       kWsInvalidData},
      {"a message over the limit", client_frame(0x82, "", true, kWsMessageLimit + 1), kWsTooBig},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net::test::HttpPeers peers = net::test::http_peers();
    std::thread sender = net::test::send_then_end(peers.client, c.bytes);
    const Result<WsReceived> got = skip_ws_message(peers.server);
    net::shutdown(peers.server.fd(), net::ShutdownSide::both);
    sender.join();
    if (c.code) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(ws_breach_code(got.error()), c.code) << got.error().text();
    } else {
      ASSERT_TRUE(got.ok()) << got.error().text();
      EXPECT_FALSE(got->closed);
      EXPECT_EQ(got->message.size(), 0U);
    }
  }
  EXPECT_EQ(ws_message_budget().in_use(), 0U);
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
