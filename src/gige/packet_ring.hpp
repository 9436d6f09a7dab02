// A packet ring for the picture stream: a packet socket on every card, filtered in the kernel to
// the IPv4 UDP datagrams for the stream's local address and port, whose packets the kernel writes
// into blocks of memory shared with this process as they arrive. The receiving thread is woken
// once a block is full or has waited 2 ms, and reads every datagram of it where the kernel wrote
// it, with no system call per datagram and no copy into a buffer of its own.
//
// Opening one needs the privilege to open packet sockets; without it (or on any other failure,
// and on a system without packet rings) the stream is received from its UDP socket in batches
// instead. While the ring is open the UDP socket keeps the port but the kernel drops every
// datagram queued to it, so none is read twice.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/result.hpp"
#include "gige/ipv4.hpp"
#include "gige/received_datagram.hpp"
#include "net/packet_ring_socket.hpp"

namespace velmor::gige {

// The sum check of an IPv4 header or a UDP datagram: the ones' complement of the ones'
// complement sum of 16-bit words, starting from `sum`; 0 when the words carry a valid check.
std::uint16_t internet_checksum(const std::uint8_t* bytes, std::size_t count,
                                std::uint32_t sum = 0);

// The datagram an IPv4 packet carries when it is an unfragmented, well-formed UDP datagram (header
// check, lengths and, unless `checksum_known_good`, the UDP check): its payload, cut to
// `max_size` bytes, and its sender. `fragment` tells when the packet is a piece of a larger one.
struct UdpInIpv4 {
  const std::uint8_t* payload = nullptr;
  std::size_t size = 0;
  std::uint32_t sender = 0;
};
std::optional<UdpInIpv4> read_udp_in_ipv4(const std::uint8_t* packet, std::size_t count,
                                          bool checksum_known_good, std::size_t max_size,
                                          bool& fragment);

class PacketRing {
 public:
  // Opens a ring of about `bytes` for the datagrams to `local`:`port`, and pieces of fragmented
  // datagrams from `camera`. An error when this process may not open one.
  static Result<PacketRing> open(Ipv4 local, Ipv4 camera, std::uint16_t port, std::size_t bytes);

  PacketRing(PacketRing&& other) noexcept = default;
  PacketRing& operator=(PacketRing&& other) noexcept = default;
  PacketRing(const PacketRing&) = delete;
  PacketRing& operator=(const PacketRing&) = delete;

  // Waits at most `wait` for a block the kernel has handed over; false when none came.
  bool wait_block(std::chrono::milliseconds wait) { return ring_.wait_block(wait); }
  // Gives each datagram of the block handed over to `take`, in the order they came, until `take`
  // answers false; then hands the block back to the kernel, the rest of it unread.
  template <typename Take>
  void take_block(Take&& take);
  // Hands back every block, and skips the datagrams that came before this call in the one the
  // kernel is filling, the only one that can still hold any.
  void drain();
  // Whether a piece of a fragmented datagram came: the ring cannot put those together, so the
  // stream is better received from the UDP socket.
  bool saw_fragment() const { return saw_fragment_; }

 private:
  explicit PacketRing(net::PacketRingSocket ring) : ring_(std::move(ring)) {}
  // The datagram of the packet at `at` in the current block, if it is one for the stream.
  std::optional<ReceivedDatagram> datagram_at(const std::uint8_t* at);

  net::PacketRingSocket ring_;
  std::int64_t drained_at_ns_ = 0;  // in the next block, datagrams stamped before this are skipped
  bool saw_fragment_ = false;
};

// Muting the stream's UDP socket while a ring receives its datagrams (see net's packet ring).
using net::mute_udp_socket;
using net::unmute_udp_socket;

template <typename Take>
void PacketRing::take_block(Take&& take) {
  if (!ring_.block_ready()) return;
  std::uint32_t count = 0;
  const std::uint8_t* at = ring_.first_packet(count);
  for (std::uint32_t n = 0; n < count; ++n, at = net::PacketRingSocket::next_packet(at)) {
    const std::optional<ReceivedDatagram> datagram = datagram_at(at);
    if (datagram && !take(*datagram)) break;
  }
  ring_.release_block();
  drained_at_ns_ = 0;
}

}  // namespace velmor::gige
