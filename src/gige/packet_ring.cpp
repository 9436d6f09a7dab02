#include "gige/packet_ring.hpp"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <span>
#include <utility>

#include "base/error.hpp"
#include "gige/gvcp.hpp"

namespace velmor::gige {

namespace {

constexpr std::size_t ring_block_size = std::size_t{1} << 20;
constexpr unsigned ring_frame_size = 2048;  // the kernel's bookkeeping unit; packets span frames
constexpr unsigned block_wait_ms = 2;       // a block not yet full is handed over after this

std::uint16_t be16(const std::uint8_t* p) {
  return get_u16(std::span<const std::uint8_t>(p, 2), 0);
}

Error ring_error(const char* doing) {
  return os_error(errno).context(doing);
}

// Keeps IPv4 UDP packets for `local`:`port`, and pieces of fragmented IPv4 UDP datagrams from
// `camera` to `local` (whose later pieces carry no port); drops everything else.
std::array<sock_filter, 16> stream_filter(Ipv4 local, Ipv4 camera, std::uint16_t port) {
  return {{
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 0),                    // 0: version and header length
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0xF0),                // 1
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x40, 0, 12),         // 2: IPv4
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),                    // 3: protocol
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 10),  // 4
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16),                   // 5: destination
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, local.value, 0, 8),   // 6
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),                    // 7: flags and offset
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x3FFF, 3, 0),       // 8: a piece goes to 12
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),                   // 9: X = header length
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),                    // 10: destination port
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 2, 3),          // 11
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 12),                   // 12: source
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, camera.value, 0, 1),  // 13
      BPF_STMT(BPF_RET | BPF_K, 0x40000),                       // 14: keep
      BPF_STMT(BPF_RET | BPF_K, 0),                             // 15: drop
  }};
}

// The clock the kernel stamps ring packets with.
std::int64_t stamp_clock_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

tpacket_block_desc& block_desc(std::uint8_t* block) {
  return *reinterpret_cast<tpacket_block_desc*>(block);
}

}  // namespace

bool mute_udp_socket(int fd) {
  sock_filter drop_all = BPF_STMT(BPF_RET | BPF_K, 0);
  const sock_fprog program{1, &drop_all};
  return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

void unmute_udp_socket(int fd) {
  int unused = 0;
  (void)::setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused);
}

std::uint16_t internet_checksum(const std::uint8_t* bytes, std::size_t count, std::uint32_t sum) {
  std::uint64_t total = sum;
  std::size_t i = 0;
  for (; i + 1 < count; i += 2) total += be16(bytes + i);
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
  if ((be16(packet + 6) & 0x3FFF) != 0) {
    fragment = true;
    return std::nullopt;
  }
  if (packet[9] != IPPROTO_UDP) return std::nullopt;
  const std::uint8_t* udp = packet + header;
  const std::size_t length = be16(udp + 4);
  if (length < 8 || length > total - header) return std::nullopt;
  if (!checksum_known_good && be16(udp + 6) != 0) {
    // The pseudo-header: both addresses, the protocol and the UDP length.
    const std::uint32_t pseudo = be16(packet + 12) + be16(packet + 14) + be16(packet + 16) +
                                 be16(packet + 18) + IPPROTO_UDP +
                                 static_cast<std::uint32_t>(length);
    if (internet_checksum(udp, length, pseudo) != 0) return std::nullopt;
  }
  return UdpInIpv4{udp + 8, std::min(length - 8, max_size),
                   get_u32(std::span<const std::uint8_t>(packet, count), 12)};
}

Result<PacketRing> PacketRing::open(Ipv4 local, Ipv4 camera, std::uint16_t port,
                                    std::size_t bytes) {
  PacketRing ring;
  // Protocol 0 receives nothing until the bind below, when the filter and the ring are in place.
  ring.fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (ring.fd_ < 0) return ring_error("opening a packet socket");
  std::array<sock_filter, 16> filter = stream_filter(local, camera, port);
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (::setsockopt(ring.fd_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0)
    return ring_error("filtering a packet socket");
  int version = TPACKET_V3;
  if (::setsockopt(ring.fd_, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0)
    return ring_error("choosing the packet ring's layout");
  ring.block_size_ = ring_block_size;
  ring.block_count_ = std::max<std::size_t>(bytes / ring_block_size, 2);
  tpacket_req3 request{};
  request.tp_block_size = static_cast<unsigned>(ring.block_size_);
  request.tp_block_nr = static_cast<unsigned>(ring.block_count_);
  request.tp_frame_size = ring_frame_size;
  request.tp_frame_nr =
      static_cast<unsigned>(ring.block_size_ / ring_frame_size * ring.block_count_);
  request.tp_retire_blk_tov = block_wait_ms;
  if (::setsockopt(ring.fd_, SOL_PACKET, PACKET_RX_RING, &request, sizeof request) != 0)
    return ring_error("making a packet ring");
  void* map = ::mmap(nullptr, ring.block_size_ * ring.block_count_, PROT_READ | PROT_WRITE,
                     MAP_SHARED, ring.fd_, 0);
  if (map == MAP_FAILED) return ring_error("mapping a packet ring");
  ring.map_ = static_cast<std::uint8_t*>(map);
  sockaddr_ll at{};
  at.sll_family = AF_PACKET;
  at.sll_protocol = htons(ETH_P_IP);
  at.sll_ifindex = 0;  // every card, as the UDP socket takes datagrams for `local` from any
  if (::bind(ring.fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
    return ring_error("binding a packet socket");
  return ring;
}

PacketRing::PacketRing(PacketRing&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      map_(std::exchange(other.map_, nullptr)),
      block_size_(other.block_size_),
      block_count_(other.block_count_),
      current_(other.current_),
      drained_at_ns_(other.drained_at_ns_),
      saw_fragment_(other.saw_fragment_) {}

PacketRing& PacketRing::operator=(PacketRing&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    map_ = std::exchange(other.map_, nullptr);
    block_size_ = other.block_size_;
    block_count_ = other.block_count_;
    current_ = other.current_;
    drained_at_ns_ = other.drained_at_ns_;
    saw_fragment_ = other.saw_fragment_;
  }
  return *this;
}

PacketRing::~PacketRing() {
  close();
}

void PacketRing::close() noexcept {
  if (map_ != nullptr) ::munmap(map_, block_size_ * block_count_);
  map_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool PacketRing::block_ready(std::size_t index) const {
  std::atomic_ref<std::uint32_t> status(block_desc(block(index)).hdr.bh1.block_status);
  return (status.load(std::memory_order_acquire) & TP_STATUS_USER) != 0;
}

void PacketRing::release_block(std::size_t index) {
  std::atomic_ref<std::uint32_t> status(block_desc(block(index)).hdr.bh1.block_status);
  status.store(TP_STATUS_KERNEL, std::memory_order_release);
}

bool PacketRing::wait_block(std::chrono::milliseconds wait) {
  if (block_ready(current_)) return true;
  pollfd watch{fd_, POLLIN | POLLERR, 0};
  (void)::poll(&watch, 1, static_cast<int>(wait.count()));
  return block_ready(current_);
}

void PacketRing::drain() {
  while (block_ready(current_)) {
    release_block(current_);
    current_ = (current_ + 1) % block_count_;
  }
  drained_at_ns_ = stamp_clock_ns();
}

const std::uint8_t* PacketRing::first_packet(std::uint32_t& count) const {
  std::uint8_t* at = block(current_);
  const tpacket_hdr_v1& header = block_desc(at).hdr.bh1;
  count = header.num_pkts;
  return at + header.offset_to_first_pkt;
}

const std::uint8_t* PacketRing::next_packet(const std::uint8_t* at) {
  return at + reinterpret_cast<const tpacket3_hdr*>(at)->tp_next_offset;
}

std::optional<ReceivedDatagram> PacketRing::datagram_at(const std::uint8_t* at) {
  const auto* header = reinterpret_cast<const tpacket3_hdr*>(at);
  const auto* link = reinterpret_cast<const sockaddr_ll*>(at + TPACKET_ALIGN(sizeof(tpacket3_hdr)));
  if (link->sll_pkttype == PACKET_OUTGOING) return std::nullopt;
  const std::int64_t stamp = std::int64_t{header->tp_sec} * 1000000000 + header->tp_nsec;
  if (stamp < drained_at_ns_) return std::nullopt;
  const bool checked = (header->tp_status & (TP_STATUS_CSUMNOTREADY | TP_STATUS_CSUM_VALID)) != 0;
  bool fragment = false;
  const std::optional<UdpInIpv4> udp = read_udp_in_ipv4(at + header->tp_net, header->tp_snaplen,
                                                        checked, stream_datagram_size, fragment);
  if (fragment) saw_fragment_ = true;
  if (!udp) return std::nullopt;
  return ReceivedDatagram{udp->payload, udp->payload + stream_header_size, udp->size, udp->sender};
}

}  // namespace velmor::gige
