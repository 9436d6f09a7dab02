/*
 * Checks raw IPv4 packets and hands out the UDP payloads inside them without copying.
 * `datagram_at` drops outgoing and already drained packets, then leaves the headers and sums to
 * `read_udp_in_ipv4`. The pointers it gives lead into the ring's block, so they hold only until
 * that block is released. A fragment yields no datagram but leaves a mark that stays set.
 */
#include "gige/packet_ring.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "base/error.hpp"
#include "gige/gvcp.hpp"

namespace velmor::gige {

namespace {

// The protocol number of UDP in an IPv4 header.
constexpr std::uint8_t kUdpProtocol = 17;

std::uint16_t be16(const std::uint8_t* p) {
  return get_u16(std::span<const std::uint8_t>(p, 2), 0);
}

}  // namespace

std::uint16_t internet_checksum(const std::uint8_t* bytes, std::size_t count, std::uint32_t sum) {
  std::uint64_t total = sum;
  std::size_t i = 0;
  for (; i + 1 < count; i += 2) total += be16(bytes + i);
  // An odd last byte is the high half of a word padded with zero: 0xAB adds 0xAB00.
  if (i < count) total += std::uint32_t{bytes[i]} << 8;
  while (total >> 16) total = (total & 0xFFFF) + (total >> 16);
  return static_cast<std::uint16_t>(~total & 0xFFFF);
}

std::optional<UdpInIpv4> read_udp_in_ipv4(const std::uint8_t* packet, std::size_t count,
                                          bool checksum_known_good, std::size_t max_size,
                                          bool& fragment) {
  fragment = false;
  if (count < 20 || (packet[0] >> 4) != 4) return std::nullopt;
  const std::size_t header = std::size_t{packet[0] & 0x0Fu} * 4;
  const std::size_t total = be16(packet + 2);
  if (header < 20 || total < header + 8 || total > count) return std::nullopt;
  if (internet_checksum(packet, header) != 0) return std::nullopt;
  // The mask covers the more-fragments bit and the offset but not the don't-fragment bit: 0x4000
  // passes, 0x2000 is a piece.
  if ((be16(packet + 6) & 0x3FFF) != 0) {
    fragment = true;
    return std::nullopt;
  }
  if (packet[9] != kUdpProtocol) return std::nullopt;
  const std::uint8_t* udp = packet + header;
  const std::size_t length = be16(udp + 4);
  if (length < 8 || length > total - header) return std::nullopt;
  // A UDP check of 0 means the sender computed none.
  if (!checksum_known_good && be16(udp + 6) != 0) {
    // The pseudo-header: both addresses, the protocol and the UDP length.
    const std::uint32_t pseudo = be16(packet + 12) + be16(packet + 14) + be16(packet + 16) +
                                 be16(packet + 18) + kUdpProtocol +
                                 static_cast<std::uint32_t>(length);
    if (internet_checksum(udp, length, pseudo) != 0) return std::nullopt;
  }
  // The cut comes after the sum, which needs the whole datagram.
  return UdpInIpv4{udp + 8, std::min(length - 8, max_size),
                   get_u32(std::span<const std::uint8_t>(packet, count), 12)};
}

Result<PacketRing> PacketRing::open(Ipv4 local, Ipv4 camera, std::uint16_t port,
                                    std::size_t bytes) {
  VELMOR_TRY_ASSIGN(net::PacketRingSocket ring,
                    net::PacketRingSocket::open(local.value, camera.value, port, bytes));
  return PacketRing(std::move(ring));
}

void PacketRing::drain() {
  while (ring_.block_ready()) ring_.release_block();
  // Taken after the blocks are handed back, so packets already in the block still being filled
  // carry earlier stamps and are skipped.
  drained_at_ns_ = net::ring_clock_ns();
}

std::optional<ReceivedDatagram> PacketRing::datagram_at(const std::uint8_t* at) {
  const net::RingPacket packet = net::PacketRingSocket::packet_at(at);
  if (packet.outgoing) return std::nullopt;
  if (packet.stamp_ns < drained_at_ns_) return std::nullopt;
  bool fragment = false;
  const std::optional<UdpInIpv4> udp = read_udp_in_ipv4(
      packet.ipv4, packet.size, packet.checksum_known_good, stream_datagram_size, fragment);
  if (fragment) saw_fragment_ = true;
  if (!udp) return std::nullopt;
  // `size` counts the header too: of 100 bytes, 92 lie behind `payload`.
  return ReceivedDatagram{udp->payload, udp->payload + stream_header_size, udp->size, udp->sender};
}

}  // namespace velmor::gige
