/*
 * Receives IPv4 UDP packets through a Linux packet ring: a block of memory shared with the kernel,
 * which fills it without a system call per packet. The Windows branch holds stubs, and its open
 * reports the ring as unavailable. After open, a reader goes block by block: wait_block or
 * block_ready until the kernel has handed over the block at current_, first_packet for the count
 * and the first header, packet_at and next_packet along the packets, then release_block. Pointers
 * given out lead into the shared map, so they must not be used once the block is released or the
 * ring closed.
 */
#include "net/packet_ring_socket.hpp"

#include <utility>

#ifndef _WIN32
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
#endif

namespace velmor::net {

// The source keeps its sizes but loses its descriptor and map, so its destructor finds nothing to
// unmap or close.
PacketRingSocket::PacketRingSocket(PacketRingSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      map_(std::exchange(other.map_, nullptr)),
      block_size_(other.block_size_),
      block_count_(other.block_count_),
      current_(other.current_) {}

PacketRingSocket& PacketRingSocket::operator=(PacketRingSocket&& other) noexcept {
  if (this != &other) {
    // This comes before the sizes are overwritten, because close works out the length to unmap
    // from the old block_size_ and block_count_.
    close();
    fd_ = std::exchange(other.fd_, -1);
    map_ = std::exchange(other.map_, nullptr);
    block_size_ = other.block_size_;
    block_count_ = other.block_count_;
    current_ = other.current_;
  }
  return *this;
}

PacketRingSocket::~PacketRingSocket() {
  close();
}

#ifdef _WIN32

Result<PacketRingSocket> PacketRingSocket::open(std::uint32_t /*local*/, std::uint32_t /*sender*/,
                                                std::uint16_t /*port*/, std::size_t /*bytes*/) {
  return Error("packet rings are not available in the Windows build yet", ErrorKind::Unavailable);
}

// No ring is ever opened, so none of these is reached.
void PacketRingSocket::close() noexcept {}
bool PacketRingSocket::block_ready() const {
  return false;
}
bool PacketRingSocket::wait_block(std::chrono::milliseconds /*wait*/) {
  return false;
}
const std::uint8_t* PacketRingSocket::first_packet(std::uint32_t& count) const {
  count = 0;
  return nullptr;
}
const std::uint8_t* PacketRingSocket::next_packet(const std::uint8_t* at) {
  return at;
}
RingPacket PacketRingSocket::packet_at(const std::uint8_t* /*at*/) {
  return {};
}
void PacketRingSocket::release_block() {}

std::int64_t ring_clock_ns() {
  return 0;
}

bool mute_udp_socket(int /*fd*/) {
  return false;
}
void unmute_udp_socket(int /*fd*/) {}

#else

namespace {

// A block is 1048576 bytes, so 512 frames of 2048 bytes fit in it exactly.
constexpr std::size_t ring_block_size = std::size_t{1} << 20;
constexpr unsigned ring_frame_size = 2048;  // the kernel's bookkeeping unit; packets span frames
constexpr unsigned block_wait_ms = 2;       // a block not yet full is handed over after this

// Reads errno, so it must come straight after the failed call. In open the error is built before
// the local ring is destroyed, so the cleanup cannot change the code reported.
Error ring_error(const char* doing) {
  return os_error(errno).context(doing);
}

// Keeps IPv4 UDP packets for `local`:`port`, and pieces of fragmented IPv4 UDP datagrams from
// `sender` to `local` (whose later pieces carry no port); drops everything else.
std::array<sock_filter, 16> stream_filter(std::uint32_t local, std::uint32_t sender,
                                          std::uint16_t port) {
  // Jump distances count from the next instruction: the 12 at step 2 leads to 2 + 1 + 12 = 15, the
  // drop. Inserting a step means recounting each jump across it. The mask 0x3FFF covers the
  // more-fragments bit and the 13 offset bits, so a first piece is also judged by its sender.
  // Loads give host byte order, so the addresses and the port must come in host order too. A
  // header starting 0x45 gives X = 20, and the destination port is read at byte 22.
  return {{
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 0),                    // 0: version and header length
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0xF0),                // 1
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x40, 0, 12),         // 2: IPv4
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),                    // 3: protocol
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 10),  // 4
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16),                   // 5: destination
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, local, 0, 8),         // 6
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),                    // 7: flags and offset
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x3FFF, 3, 0),       // 8: a piece goes to 12
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),                   // 9: X = header length
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),                    // 10: destination port
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 2, 3),          // 11
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 12),                   // 12: source
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, sender, 0, 1),        // 13
      BPF_STMT(BPF_RET | BPF_K, 0x40000),                       // 14: keep
      BPF_STMT(BPF_RET | BPF_K, 0),                             // 15: drop
  }};
}

tpacket_block_desc& block_desc(std::uint8_t* block) {
  return *reinterpret_cast<tpacket_block_desc*>(block);
}

}  // namespace

std::int64_t ring_clock_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Seconds are widened to 64 bits before the multiplication. This is the wall clock, which can
  // jump when the system time is set.
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

bool mute_udp_socket(int fd) {
  // A single instruction that accepts zero bytes discards each new arrival, while the socket keeps
  // its port bound. Datagrams already queued can still be read. The kernel copies the program, so
  // it may live on the stack.
  sock_filter drop_all = BPF_STMT(BPF_RET | BPF_K, 0);
  const sock_fprog program{1, &drop_all};
  return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

// The kernel ignores the option's value here. On a socket with no filter the call fails, and that
// is ignored.
void unmute_udp_socket(int fd) {
  int unused = 0;
  (void)::setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused);
}

Result<PacketRingSocket> PacketRingSocket::open(std::uint32_t local, std::uint32_t sender,
                                                std::uint16_t port, std::size_t bytes) {
  // Each early return below destroys this object, which releases whatever has been opened or
  // mapped so far.
  PacketRingSocket ring;
  // Protocol 0 receives nothing until the bind below, when the filter and the ring are in place.
  ring.fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (ring.fd_ < 0) return ring_error("opening a packet socket");
  std::array<sock_filter, 16> filter = stream_filter(local, sender, port);
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (::setsockopt(ring.fd_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0)
    return ring_error("filtering a packet socket");
  int version = TPACKET_V3;
  // The layout has to be chosen before the ring is made: the kernel reads the request according to
  // it and refuses to change it afterwards.
  if (::setsockopt(ring.fd_, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0)
    return ring_error("choosing the packet ring's layout");
  ring.block_size_ = ring_block_size;
  // Only whole blocks are made, rounded down: 5000000 bytes give 4 blocks. Anything below two
  // blocks, zero included, becomes 2, so that the kernel can fill one while the reader holds the
  // other.
  ring.block_count_ = std::max<std::size_t>(bytes / ring_block_size, 2);
  tpacket_req3 request{};
  request.tp_block_size = static_cast<unsigned>(ring.block_size_);
  request.tp_block_nr = static_cast<unsigned>(ring.block_count_);
  request.tp_frame_size = ring_frame_size;
  // The kernel refuses a ring whose frame count does not match its blocks: 4 blocks need 512 * 4 =
  // 2048 frames.
  request.tp_frame_nr =
      static_cast<unsigned>(ring.block_size_ / ring_frame_size * ring.block_count_);
  request.tp_retire_blk_tov = block_wait_ms;
  if (::setsockopt(ring.fd_, SOL_PACKET, PACKET_RX_RING, &request, sizeof request) != 0)
    return ring_error("making a packet ring");
  // The map must be writable, since release_block hands blocks back by writing into it.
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

void PacketRingSocket::close() noexcept {
  // The length must be the one given to mmap in open. Clearing both members makes a second call do
  // nothing.
  if (map_ != nullptr) ::munmap(map_, block_size_ * block_count_);
  map_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool PacketRingSocket::block_ready() const {
  // The kernel writes the status after the block's contents. The acquire load keeps later reads of
  // packets from seeing older memory than the status promised.
  std::atomic_ref<std::uint32_t> status(block_desc(block(current_)).hdr.bh1.block_status);
  return (status.load(std::memory_order_acquire) & TP_STATUS_USER) != 0;
}

void PacketRingSocket::release_block() {
  std::atomic_ref<std::uint32_t> status(block_desc(block(current_)).hdr.bh1.block_status);
  // The release store makes sure that reads of this block are finished before the kernel may write
  // over it. It goes before the step to the next block, which wraps: with 4 blocks, 3 is followed
  // by 0.
  status.store(TP_STATUS_KERNEL, std::memory_order_release);
  current_ = (current_ + 1) % block_count_;
}

bool PacketRingSocket::wait_block(std::chrono::milliseconds wait) {
  if (block_ready()) return true;
  pollfd watch{fd_, POLLIN | POLLERR, 0};
  (void)::poll(&watch, 1, static_cast<int>(wait.count()));
  // The block's status decides, not poll's result. A signal can end the poll early, so false may
  // come before the full wait is over.
  return block_ready();
}

// The count is what bounds the walk: next_packet does not tell the caller when the last packet has
// been passed.
const std::uint8_t* PacketRingSocket::first_packet(std::uint32_t& count) const {
  std::uint8_t* at = block(current_);
  const tpacket_hdr_v1& header = block_desc(at).hdr.bh1;
  count = header.num_pkts;
  return at + header.offset_to_first_pkt;
}

const std::uint8_t* PacketRingSocket::next_packet(const std::uint8_t* at) {
  return at + reinterpret_cast<const tpacket3_hdr*>(at)->tp_next_offset;
}

RingPacket PacketRingSocket::packet_at(const std::uint8_t* at) {
  const auto* header = reinterpret_cast<const tpacket3_hdr*>(at);
  // The link address follows the packet header at the next aligned position.
  const auto* link = reinterpret_cast<const sockaddr_ll*>(at + TPACKET_ALIGN(sizeof(tpacket3_hdr)));
  RingPacket packet;
  packet.ipv4 = at + header->tp_net;
  packet.size = header->tp_snaplen;
  // CSUMNOTREADY marks a packet whose checksum was still to be filled in, as with one sent on this
  // machine, so testing the field would wrongly fail. CSUM_VALID means that it was already
  // verified.
  packet.checksum_known_good =
      (header->tp_status & (TP_STATUS_CSUMNOTREADY | TP_STATUS_CSUM_VALID)) != 0;
  // Same unit and clock as ring_clock_ns, so subtracting the two gives the packet's age.
  packet.stamp_ns = std::int64_t{header->tp_sec} * 1000000000 + header->tp_nsec;
  packet.outgoing = link->sll_pkttype == PACKET_OUTGOING;
  return packet;
}

#endif

}  // namespace velmor::net
