// The system part of a packet ring (Linux): a packet socket on every card, filtered in the kernel
// to the IPv4 UDP datagrams for one local address and port (and pieces of fragmented datagrams
// from one sender), whose packets the kernel writes into blocks of memory shared with this
// process. A block is handed over once it is full or has waited 2 ms; its packets are read where
// the kernel wrote them, and the block is then handed back.
//
// Other systems have no such ring: opening one fails, and the stream is received from its UDP
// socket instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "base/result.hpp"

namespace velmor::net {

// One packet of a block: the IPv4 packet and the bytes of it kept, whether the system already
// vouched for its UDP check, when it came (nanoseconds on the system's real-time clock, as
// `ring_clock_ns` reads it) and whether this computer sent it.
struct RingPacket {
  const std::uint8_t* ipv4 = nullptr;
  std::size_t size = 0;
  bool checksum_known_good = false;
  std::int64_t stamp_ns = 0;
  bool outgoing = false;
};

class PacketRingSocket {
 public:
  // A ring of about `bytes` for the datagrams to `local`:`port` and pieces of fragmented
  // datagrams from `sender` (addresses as 32 bits, the first octet highest). An error when this
  // process may not open one.
  static Result<PacketRingSocket> open(std::uint32_t local, std::uint32_t sender,
                                       std::uint16_t port, std::size_t bytes);

  PacketRingSocket(PacketRingSocket&& other) noexcept;
  PacketRingSocket& operator=(PacketRingSocket&& other) noexcept;
  PacketRingSocket(const PacketRingSocket&) = delete;
  PacketRingSocket& operator=(const PacketRingSocket&) = delete;
  ~PacketRingSocket();

  // Whether the kernel has handed over the current block.
  bool block_ready() const;
  // Waits at most `wait` for the current block; false when it was not handed over.
  bool wait_block(std::chrono::milliseconds wait);
  // The first packet of the current block, with the number of packets in it.
  const std::uint8_t* first_packet(std::uint32_t& count) const;
  // The packet after `at` in its block.
  static const std::uint8_t* next_packet(const std::uint8_t* at);
  // What the packet at `at` holds.
  static RingPacket packet_at(const std::uint8_t* at);
  // Hands the current block back to the kernel; the next one becomes current.
  void release_block();

 private:
  PacketRingSocket() = default;
  void close() noexcept;
  std::uint8_t* block(std::size_t index) const { return map_ + index * block_size_; }

  int fd_ = -1;
  std::uint8_t* map_ = nullptr;
  std::size_t block_size_ = 0;
  std::size_t block_count_ = 0;
  std::size_t current_ = 0;
};

// The clock the kernel stamps ring packets with, now.
std::int64_t ring_clock_ns();

// Makes the kernel drop every datagram queued to the UDP socket `fd` from now on, while a ring
// receives them; false when it cannot. Unmuting lets it receive again.
bool mute_udp_socket(int fd);
void unmute_udp_socket(int fd);

}  // namespace velmor::net
