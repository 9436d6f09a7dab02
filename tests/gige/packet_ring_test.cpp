// Reading IPv4 UDP packets as the packet ring hands them over, and a ring on loopback taking a
// stream's datagrams while the stream's muted UDP socket keeps none.
#include "gige/packet_ring.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "gige/gige_support.hpp"

namespace velmor::gige {
namespace {

using namespace std::chrono_literals;

// Checks the reader that finds the UDP payload inside a raw IPv4 packet, then a live ring on
// loopback. The first part needs no network: every case alters a fresh copy of one good packet,
// and the result is compared by size, payload, sender and fragment flag. The second binds two
// sockets, opens the ring on the port of one, mutes that socket and only then sends, so whatever
// arrives must come out of the ring. Unmuting at the end shows that the socket takes datagrams
// again.
const Ipv4 ring_local(127, 0, 0, 1);
const Ipv4 ring_camera(127, 0, 0, 2);

// An IPv4 packet from 10.0.0.2 to 10.0.0.1 carrying a UDP datagram of `payload`, both sum checks
// right.
Bytes udp_packet(const Bytes& payload) {
  // 0x45 is version 4 with a header of five 4-byte words, so UDP starts at offset 20. The total
  // length (bytes 2 and 3) and the header check (10 and 11) stay zero until the payload is in.
  Bytes p = {0x45, 0, 0, 0, 0x12, 0x34, 0, 0, 64, IPPROTO_UDP, 0, 0, 10, 0, 0, 2, 10, 0, 0, 1};
  const std::size_t udp_length = 8 + payload.size();
  put_u16(p, 40000);
  put_u16(p, 50000);
  put_u16(p, static_cast<std::uint16_t>(udp_length));
  // The check field must hold zero while the sum is taken over it; the real value goes in at
  // offsets 26 and 27.
  put_u16(p, 0);
  p.insert(p.end(), payload.begin(), payload.end());
  // The total length is covered by the header check, so it is written first. Nine payload bytes
  // give 20 + 8 + 9 = 37.
  p[2] = static_cast<std::uint8_t>(p.size() >> 8);
  p[3] = static_cast<std::uint8_t>(p.size());
  const std::uint16_t header_check = internet_checksum(p.data(), 20);
  p[10] = static_cast<std::uint8_t>(header_check >> 8);
  p[11] = static_cast<std::uint8_t>(header_check);
  // UDP's check also covers both addresses, the protocol and the UDP length, added here as 16-bit
  // words. For nine payload bytes that is 0x1403 + 17 + 17 = 0x1425.
  const std::uint32_t pseudo =
      0x0A00 + 0x0002 + 0x0A00 + 0x0001 + IPPROTO_UDP + static_cast<std::uint32_t>(udp_length);
  std::uint16_t check = internet_checksum(p.data() + 20, udp_length, pseudo);
  // A zero in this field means that no check was made, so a sum that comes out as zero is sent as
  // 0xFFFF.
  if (check == 0) check = 0xFFFF;
  p[26] = static_cast<std::uint8_t>(check >> 8);
  p[27] = static_cast<std::uint8_t>(check);
  return p;
}

// Makes the header check right again after a case edits the header, so the packet is judged by the
// edited field and not by a stale sum. The length comes from the low four bits of the first byte:
// 0x46 gives 24 bytes.
void fix_header_check(Bytes& p) {
  p[10] = p[11] = 0;
  const std::size_t header = std::size_t{p[0] & 0x0Fu} * 4;
  const std::uint16_t check = internet_checksum(p.data(), header);
  p[10] = static_cast<std::uint8_t>(check >> 8);
  p[11] = static_cast<std::uint8_t>(check);
}

TEST(PacketReading, SumChecksLengthsAndPieces) {
  // The worked example of RFC 1071: the sum 0xDDF2 gives the check 0x220D.
  const Bytes words = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
  EXPECT_EQ(internet_checksum(words.data(), words.size()), 0x220D);

  const Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // odd: the last byte pads to a word
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    bool known_good;
    std::size_t max_size;
    std::optional<std::size_t> size;  // none when refused
    // Tells a refused piece of a larger packet from the other refusals, which leave the flag
    // false.
    bool fragment;
  };
  const Case cases[] = {
      {"well formed", [](Bytes&) {}, false, 100, 9, false},
      {"cut to the longest datagram read", [](Bytes&) {}, false, 4, 4, false},
      {"no UDP check", [](Bytes& p) { p[26] = p[27] = 0; }, false, 100, 9, false},
      {"a wrong UDP check", [](Bytes& p) { p[27] ^= 1; }, false, 100, std::nullopt, false},
      {"a wrong UDP check the kernel vouched for", [](Bytes& p) { p[27] ^= 1; }, true, 100, 9,
       false},
      {"a wrong header check", [](Bytes& p) { p[8] = 63; }, false, 100, std::nullopt, false},
      {"IPv6", [](Bytes& p) { p[0] = 0x65; }, false, 100, std::nullopt, false},
      {"TCP",
       [](Bytes& p) {
         p[9] = IPPROTO_TCP;
         fix_header_check(p);
       },
       false, 100, std::nullopt, false},
      {"more pieces follow",
       [](Bytes& p) {
         // 0x20 sets the more-fragments bit while the offset stays zero: this is a first piece.
         p[6] = 0x20;
         fix_header_check(p);
       },
       false, 100, std::nullopt, true},
      {"a later piece",
       [](Bytes& p) {
         // The fragment offset counts units of 8 bytes, so 1 marks a piece that starts at byte 8.
         p[7] = 0x01;
         fix_header_check(p);
       },
       false, 100, std::nullopt, true},
      {"cut short", [](Bytes& p) { p.pop_back(); }, false, 100, std::nullopt, false},
      {"a UDP length past the packet",
       [](Bytes& p) {
         // The UDP length goes from 17 to 18 with only 17 bytes there. Clearing the UDP check
         // leaves the length as the one reason to refuse.
         p[25] += 1;
         p[26] = p[27] = 0;
       },
       false, 100, std::nullopt, false},
      {"a UDP length under its header",
       [](Bytes& p) {
         p[25] = 7;
         p[26] = p[27] = 0;
       },
       false, 100, std::nullopt, false},
      {"header options",
       [](Bytes& p) {
         p[0] = 0x46;
         // Four option bytes push UDP to offset 24 and the total length from 37 to 41, so a reader
         // that assumed a 20-byte header would fail here.
         p.insert(p.begin() + 20, 4, 0);
         p[3] = static_cast<std::uint8_t>(p[3] + 4);
         fix_header_check(p);
       },
       false, 100, 9, false},
  };
  for (const Case& c : cases) {
    Bytes packet = udp_packet(payload);
    c.change(packet);
    bool fragment = false;
    const auto read =
        read_udp_in_ipv4(packet.data(), packet.size(), c.known_good, c.max_size, fragment);
    EXPECT_EQ(fragment, c.fragment) << c.what;
    ASSERT_EQ(read.has_value(), c.size.has_value()) << c.what;
    if (!read) continue;
    EXPECT_EQ(read->size, *c.size) << c.what;
    EXPECT_EQ(Bytes(read->payload, read->payload + read->size),
              Bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(*c.size)))
        << c.what;
    EXPECT_EQ(read->sender, Ipv4(10, 0, 0, 2).value) << c.what;
  }
}

// The stream's datagrams from anyone, in the order they came, each as long as the socket would
// have given it; none to another port; and none left for the muted socket.
TEST(PacketRingOnLoopback, TakesTheStreamsDatagramsAndTheMutedSocketNone) {
  VELMOR_REQUIRE_ISOLATED();
  const int stream = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int other = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  // The port stays zero, so the kernel gives each socket a free one, which port_of reads back.
  at.sin_addr.s_addr = htonl(ring_local.value);
  ASSERT_EQ(::bind(stream, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
  const auto port_of = [](int fd) {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    return ntohs(bound.sin_port);
  };
  const std::uint16_t port = port_of(stream);
  Result<PacketRing> ring = PacketRing::open(ring_local, ring_camera, port, 4 << 20);
  if (!ring.ok()) {
    ::close(stream);
    ::close(other);
    GTEST_SKIP() << "no packet ring here: " << ring.error().text();
  }
  ASSERT_TRUE(mute_udp_socket(stream));

  const test::GvspSender camera(ring_camera, port);
  const test::GvspSender stranger(Ipv4(127, 0, 0, 3), port);
  const test::GvspSender elsewhere(ring_camera, port_of(other));
  // An empty datagram, one shorter than the stream header, one GVSP header, and one longer than
  // the ring hands over.
  const std::vector<Bytes> sent = {Bytes(), Bytes(5, 0x55), test::gvsp_header(1, 3, 1),
                                   Bytes(20000, 0xA9)};
  camera.send(sent[0]);
  elsewhere.send(Bytes(12, 1));
  camera.send(sent[1]);
  stranger.send(sent[2]);
  camera.send(sent[3]);

  std::vector<Bytes> got;
  std::vector<std::uint32_t> senders;
  // The loop ends once all have come; the bound is only against a ring that never gives them.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (got.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
    if (!ring->wait_block(20ms)) continue;
    ring->take_block([&](const ReceivedDatagram& d) {
      // A datagram comes in two parts, its first bytes at header and the rest at payload. The
      // smaller size keeps the 5-byte datagram from being read past its end.
      Bytes whole(d.header, d.header + std::min(d.size, stream_header_size));
      if (d.size > stream_header_size) whole.insert(whole.end(), d.payload, d.payload + d.size - 8);
      got.push_back(whole);
      senders.push_back(d.sender);
      return true;
    });
  }
  ASSERT_EQ(got.size(), sent.size());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i], sent[i]) << i;
  EXPECT_EQ(got[3], Bytes(stream_datagram_size, 0xA9));
  // Senders are in host byte order, so 0x7F000003 is 127.0.0.3. The datagram sent to the other
  // port must not appear.
  EXPECT_EQ(senders, (std::vector<std::uint32_t>{ring_camera.value, ring_camera.value, 0x7F000003u,
                                                 ring_camera.value}));
  EXPECT_FALSE(ring->saw_fragment());

  std::uint8_t scratch[64];
  EXPECT_LT(::recv(stream, scratch, sizeof scratch, MSG_DONTWAIT), 0);
  EXPECT_GT(::recv(other, scratch, sizeof scratch, MSG_DONTWAIT), 0);
  unmute_udp_socket(stream);
  camera.send(Bytes(3, 3));
  // With a one-second limit, a socket that stayed muted fails the test instead of hanging it.
  timeval tv{1, 0};
  (void)::setsockopt(stream, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  EXPECT_EQ(::recv(stream, scratch, sizeof scratch, 0), 3);
  ::close(stream);
  ::close(other);
}

}  // namespace
}  // namespace velmor::gige
