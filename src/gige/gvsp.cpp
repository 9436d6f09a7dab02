#include "gige/gvsp.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "base/picture_buffer.hpp"
#include "gige/datagram_batch.hpp"
#include "gige/packet_ring.hpp"
#include "gige/stream_assembler.hpp"
#include "platform/this_thread.hpp"
#include "platform/thread_name.hpp"

namespace velmor::gige {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t header_size = stream_header_size;
constexpr auto resend_wait = std::chrono::milliseconds(25);
constexpr auto poke_interval = std::chrono::seconds(5);
constexpr std::uint8_t max_rounds = 3;
// The longest pause between batches while a picture comes in.
constexpr auto max_nap = std::chrono::microseconds(2000);
// The longest wait for datagrams before the loop looks at its flags and timers again.
constexpr auto receive_wait = std::chrono::milliseconds(20);

constexpr std::uint8_t format_leader = 1;
constexpr std::uint8_t format_trailer = 2;
constexpr std::uint8_t format_data = 3;

void send_poke(const net::UdpSocket& socket, SocketAddress target) {
  const std::array<std::uint8_t, 4> zeros{};
  (void)socket.send_to(target.net(), zeros);
}

template <typename T>
std::optional<T> read_locked(std::mutex& lock, const std::optional<T>& slot) {
  std::lock_guard<std::mutex> held(lock);
  return slot;
}

// One picture being put together.
struct FrameAssembly {
  Bytes data;
  std::vector<std::uint8_t> received;  // index = packet id, 1 once stored
  std::optional<std::uint32_t> trailer_last_id;
  std::optional<Clock::time_point> last_request;
  std::uint64_t timestamp = 0;
  std::uint32_t pixel_format = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  std::size_t filled_end = 0;
  std::uint64_t requested = 0;
  std::uint64_t stored = 0;  // data packets marked received
  std::uint32_t first_stored_id = 0;
  bool scrambled = false;  // packets of differing lengths that no one stride places
  std::uint16_t block_id = 0;
  std::uint8_t rounds = 0;
};

struct Range {
  std::uint32_t first;
  std::uint32_t last;
};

// What the receiver reads of a GVSP packet's 8-byte header.
struct PacketHeader {
  std::uint16_t block;
  std::uint8_t format;  // without the extended-id flag
  std::uint32_t id;
};

PacketHeader read_header(const std::uint8_t* d) {
  return {static_cast<std::uint16_t>((d[2] << 8) | d[3]), static_cast<std::uint8_t>(d[4] & 0x7F),
          (std::uint32_t{d[5]} << 16) | (std::uint32_t{d[6]} << 8) | d[7]};
}

// Copies a packet to its place, unless it was received there. The buffer holds room for the
// whole picture from the leader on but grows its length only as packets land (or are about to):
// the next packet in order is appended, and a packet beyond it zero-fills the gap before it.
void copy_into(FrameAssembly& frame, std::size_t offset, const std::uint8_t* bytes,
               std::size_t count, std::size_t payload_size) {
  const std::size_t end = offset + count;
  if (end > payload_size) return;
  if (offset == frame.data.size()) {
    // The next packet in order, received elsewhere: appended, so it is written once.
    frame.data.insert(frame.data.end(), bytes, bytes + count);
  } else {
    if (end > frame.data.size()) frame.data.resize(end);
    std::uint8_t* place = frame.data.data() + offset;
    if (place != bytes) std::memcpy(place, bytes, count);
  }
  frame.filled_end = std::max(frame.filled_end, end);
}

void store_payload(FrameAssembly& frame, std::uint32_t id, const std::uint8_t* bytes,
                   std::size_t count, std::size_t payload_size) {
  if (id < frame.received.size() && frame.received[id] == 1) return;
  if (frame.stride == 0) {
    frame.stride = count;
    frame.first_stored_id = id;
  } else if (count > frame.stride) {
    // The stride came from a shorter packet, the picture's last one, which arrived first. With
    // that one packet stored, it moves to where the true stride puts it; with more, no stride
    // places them all and the picture cannot be delivered.
    if (frame.stored == 1) {
      const std::size_t old_offset = std::size_t{frame.first_stored_id - 1} * frame.stride;
      const std::size_t old_count = frame.stride;
      Bytes moved;
      if (old_offset + old_count <= frame.data.size()) {
        moved.assign(frame.data.begin() + static_cast<std::ptrdiff_t>(old_offset),
                     frame.data.begin() + static_cast<std::ptrdiff_t>(old_offset + old_count));
        std::fill_n(frame.data.begin() + static_cast<std::ptrdiff_t>(old_offset), old_count, 0);
      }
      frame.stride = count;
      frame.filled_end = 0;
      if (!moved.empty())
        copy_into(frame, std::size_t{frame.first_stored_id - 1} * count, moved.data(), moved.size(),
                  payload_size);
    } else {
      frame.scrambled = true;
    }
  }
  if (!frame.scrambled)
    copy_into(frame, std::size_t{id - 1} * frame.stride, bytes, count, payload_size);
  if (frame.received.size() <= id) frame.received.resize(std::size_t{id} + 1, 0);
  frame.received[id] = 1;
  ++frame.stored;
}

std::vector<Range> missing_ranges(const FrameAssembly& frame, std::uint32_t last) {
  std::vector<Range> ranges;
  for (std::uint32_t id = 1; id <= last; ++id) {
    const bool missing = id >= frame.received.size() || frame.received[id] != 1;
    if (!missing) continue;
    if (!ranges.empty() && ranges.back().last + 1 == id) {
      ranges.back().last = id;
    } else {
      ranges.push_back({id, id});
    }
  }
  return ranges;
}

bool complete(const FrameAssembly& frame, std::uint32_t last) {
  if (frame.stored < last) return false;
  for (std::uint32_t id = 1; id <= last; ++id)
    if (id >= frame.received.size() || frame.received[id] != 1) return false;
  return true;
}

// The receive loop's own state.
class Loop {
 public:
  Loop(std::shared_ptr<StreamShared> shared, net::UdpSocket socket, std::optional<PacketRing> ring,
       Ipv4 camera, std::uint64_t payload_size, int receive_buffer)
      : shared_(std::move(shared)),
        socket_(std::move(socket)),
        ring_(std::move(ring)),
        camera_(camera.value),
        payload_size_(static_cast<std::size_t>(payload_size)),
        receive_buffer_(static_cast<std::size_t>(std::max(receive_buffer, 0))) {}

  // Receives until the stop flag is set.
  void run();
  // Frees both pictures, closes the socket and tells a waiting reader that no more will come.
  void finish();
  // Asks again for the lost packets of a picture whose resend wait passed by `now`, or drops it.
  void check_pending(Clock::time_point now, const std::optional<SocketAddress>& resend);
  // One datagram put where it belongs.
  void handle(const ReceivedDatagram& datagram, const std::optional<SocketAddress>& resend);

 private:
  void poke_when_due(Clock::time_point now);
  void flush_when_asked();
  bool flush_asked() const {
    return shared_->flush_requests.load(std::memory_order_relaxed) >
           shared_->flush_acknowledged.load(std::memory_order_relaxed);
  }
  void receive_batch(DatagramBatch& batch);
  void receive_from_ring();
  void aim(DatagramBatch& batch);
  void settle(DatagramBatch& batch, std::size_t count) const;
  void nap_when_due(std::size_t count);
  void on_data(std::uint16_t block, std::uint32_t id, const std::uint8_t* bytes, std::size_t count);
  void on_trailer(std::uint16_t block, std::uint32_t id,
                  const std::optional<SocketAddress>& resend);
  void on_leader(std::uint16_t block, std::span<const std::uint8_t> datagram);
  bool request_resend(FrameAssembly& frame, std::uint32_t last, SocketAddress target);
  void deliver(FrameAssembly& frame);
  void lose() { shared_->lost.fetch_add(1, std::memory_order_relaxed); }

  std::shared_ptr<StreamShared> shared_;
  net::UdpSocket socket_;
  std::optional<PacketRing> ring_;
  std::unique_ptr<DatagramBatch> batch_;  // made when the socket is first read
  std::uint32_t camera_;
  std::size_t payload_size_;
  std::size_t receive_buffer_;
  double nap_share_ = 1;  // of the pause that lets half a batch arrive at 1 Gb/s
  bool napped_ = false;
  std::optional<FrameAssembly> current_;
  std::optional<FrameAssembly> pending_;
  std::optional<std::uint16_t> previous_block_;
  Clock::time_point last_poke_ = Clock::now();
  std::uint16_t request_id_ = 0;
};

void Loop::poke_when_due(Clock::time_point now) {
  if (now - last_poke_ < poke_interval) return;
  last_poke_ = now;
  if (const auto target = read_locked(shared_->poke_lock, shared_->poke_target))
    send_poke(socket_, *target);
}

void Loop::check_pending(Clock::time_point now, const std::optional<SocketAddress>& resend) {
  if (!pending_ || !pending_->last_request || now - *pending_->last_request < resend_wait) return;
  bool sent = false;
  if (pending_->rounds < max_rounds && resend)
    sent = request_resend(*pending_, pending_->trailer_last_id.value_or(0), *resend);
  if (!sent) {
    pending_.reset();
    lose();
  }
}

void Loop::flush_when_asked() {
  const std::uint64_t asked = shared_->flush_requests.load();
  if (asked <= shared_->flush_acknowledged.load()) return;
  current_.reset();
  pending_.reset();
  if (ring_) ring_->drain();
  socket_.drain();
  shared_->flush_acknowledged.store(asked);
  previous_block_.reset();
}

void Loop::on_data(std::uint16_t block, std::uint32_t id, const std::uint8_t* bytes,
                   std::size_t count) {
  if (id == 0) return;
  if (pending_ && pending_->block_id == block) {
    store_payload(*pending_, id, bytes, count, payload_size_);
    if (complete(*pending_, pending_->trailer_last_id.value_or(0))) {
      FrameAssembly done = std::move(*pending_);
      pending_.reset();
      deliver(done);
    }
  } else if (current_ && current_->block_id == block) {
    store_payload(*current_, id, bytes, count, payload_size_);
  }
}

void Loop::on_trailer(std::uint16_t block, std::uint32_t id,
                      const std::optional<SocketAddress>& resend) {
  if (!current_) return;
  FrameAssembly frame = std::move(*current_);
  current_.reset();
  if (frame.block_id != block || id < 2) {
    lose();
    return;
  }
  const std::uint32_t last = id - 1;
  frame.trailer_last_id = last;
  if (complete(frame, last)) {
    deliver(frame);
    return;
  }
  if (resend && request_resend(frame, last, *resend)) {
    if (pending_) lose();
    pending_ = std::move(frame);
    return;
  }
  lose();
}

void Loop::on_leader(std::uint16_t block, std::span<const std::uint8_t> datagram) {
  if (current_) lose();
  if (previous_block_ && *previous_block_ != block)
    shared_->lost.fetch_add(skipped_block_ids(*previous_block_, block), std::memory_order_relaxed);
  current_.emplace();
  FrameAssembly& frame = *current_;
  frame.data.reserve(payload_size_);
  frame.timestamp = (std::uint64_t{get_u32(datagram, 12)} << 32) | get_u32(datagram, 16);
  frame.pixel_format = get_u32(datagram, 20);
  frame.width = get_u32(datagram, 24);
  frame.height = get_u32(datagram, 28);
  frame.block_id = block;
  previous_block_ = block;
}

bool Loop::request_resend(FrameAssembly& frame, std::uint32_t last, SocketAddress target) {
  const std::vector<Range> ranges = missing_ranges(frame, last);
  std::uint64_t missing = 0;
  for (const Range& r : ranges) missing += std::uint64_t{r.last} - r.first + 1;
  const std::uint64_t expected =
      frame.stride > 0 ? (payload_size_ + frame.stride - 1) / frame.stride : last;
  const std::uint64_t budget = std::max<std::uint64_t>(expected / 4, 1);
  if (missing > budget || frame.requested + missing > 3 * budget) return false;
  for (const Range& r : ranges) {
    request_id_ = next_request_id(request_id_);
    const Bytes command = packet_resend_command(request_id_, frame.block_id, r.first, r.last);
    (void)socket_.send_to(target.net(), command);
  }
  frame.requested += missing;
  ++frame.rounds;
  frame.last_request = Clock::now();
  shared_->resent_packets.fetch_add(missing, std::memory_order_relaxed);
  return true;
}

void Loop::deliver(FrameAssembly& frame) {
  if (frame.scrambled) {
    lose();
    return;
  }
  StreamFrame out;
  out.data = std::move(frame.data);
  out.data.resize(std::min(std::max<std::size_t>(frame.filled_end, 1), payload_size_));
  out.timestamp = frame.timestamp;
  out.width = frame.width;
  out.height = frame.height;
  out.pixel_format = frame.pixel_format;
  out.block_id = frame.block_id;
  {
    std::lock_guard<std::mutex> held(shared_->queue_lock);
    if (shared_->queue.size() >= 2) {
      lose();
      return;
    }
    shared_->queue.push_back(std::move(out));
  }
  shared_->frames.fetch_add(1, std::memory_order_relaxed);
  if (frame.rounds > 0) shared_->rescued.fetch_add(1, std::memory_order_relaxed);
  shared_->queue_wake.notify_one();
}

// Aims the batch's messages at the places of the current picture's next data packets, so that
// packets coming in order are received straight into the picture. Only a picture whose stride is
// known and that no pending picture shares a block id with is aimed at; the places are zeroed
// ahead of the packets.
void Loop::aim(DatagramBatch& batch) {
  batch.clear_aims();
  if (!current_ || current_->stride == 0 || current_->scrambled) return;
  if (pending_ && pending_->block_id == current_->block_id) return;
  FrameAssembly& frame = *current_;
  const std::size_t stride = frame.stride;
  const std::size_t first = std::max<std::size_t>(frame.received.size(), 1);
  std::size_t count = 0;
  std::size_t end = 0;
  for (; count < DatagramBatch::capacity; ++count) {
    const std::size_t offset = (first + count - 1) * stride;
    if (offset >= payload_size_) break;
    end = std::min(offset + stride, payload_size_);
  }
  if (end > frame.data.size()) frame.data.resize(end);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t offset = (first + i - 1) * stride;
    batch.aim(i, frame.data.data() + offset, std::min(stride, payload_size_ - offset),
              static_cast<std::uint32_t>(first + i));
  }
}

// Leaves in place the leading run of messages that are the camera's data packets of the current
// picture at exactly the places aimed for them, and takes back every later one, before any is
// handled: handling may hand the picture on, after which nothing may be written into it.
void Loop::settle(DatagramBatch& batch, std::size_t count) const {
  std::size_t i = 0;
  for (; i < count && current_; ++i) {
    if (!batch.in_place(i) || batch.sender_ipv4(i) != camera_) break;
    const PacketHeader h = read_header(batch.header(i));
    if (h.format != format_data || h.block != current_->block_id || h.id != batch.aimed_id(i))
      break;
  }
  for (; i < count; ++i) batch.take_back(i);
}

void Loop::handle(const ReceivedDatagram& datagram, const std::optional<SocketAddress>& resend) {
  const std::size_t size = datagram.size;
  if (size < header_size) return;
  // Only the camera writes into its pictures.
  if (datagram.sender != camera_) return;
  const PacketHeader h = read_header(datagram.header);
  if (h.format == format_data) {
    on_data(h.block, h.id, datagram.payload, size - header_size);
  } else if (h.format == format_trailer) {
    on_trailer(h.block, h.id, resend);
  } else if (h.format == format_leader && size >= 32) {
    on_leader(h.block, std::span<const std::uint8_t>(datagram.header, size));
  }
}

// While a picture comes in and the socket was emptied, pauses so that the next batch finds a
// number of packets waiting instead of one per wake-up: as long as half a batch of the current
// picture's packets takes at 1 Gb/s, at most 2 ms and at most a quarter of the receive buffer's
// worth. A batch that still came full after a pause halves the next pause (a faster link); one
// that came less than half full doubles it back.
void Loop::nap_when_due(std::size_t count) {
  if (napped_) {
    if (count == DatagramBatch::capacity) {
      nap_share_ = std::max(nap_share_ / 2, 1.0 / 64);
    } else if (count < DatagramBatch::capacity / 2) {
      nap_share_ = std::min(nap_share_ * 2, 1.0);
    }
  }
  napped_ = false;
  if (count == 0 || count == DatagramBatch::capacity || !current_ || current_->stride == 0 ||
      shared_->stop.load(std::memory_order_relaxed))
    return;
  constexpr double ns_per_byte = 8.0;  // at 1 Gb/s
  const double packet_bytes = static_cast<double>(current_->stride + header_size + 28);
  const double half_batch_ns = DatagramBatch::capacity / 2.0 * packet_bytes * ns_per_byte;
  const double buffer_ns = static_cast<double>(receive_buffer_) / 4 * ns_per_byte;
  const double nap_ns = std::min({half_batch_ns * nap_share_, buffer_ns,
                                  static_cast<double>(std::chrono::nanoseconds(max_nap).count())});
  if (nap_ns < 1000) return;
  std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<std::int64_t>(nap_ns)));
  napped_ = true;
}

// The resend target is read once the socket gave the batch, as for a block of the ring: a target
// set while the receive waited applies to what it gave.
void Loop::receive_batch(DatagramBatch& batch) {
  aim(batch);
  const std::size_t count = batch.receive(socket_.fd());
  const std::optional<SocketAddress> resend =
      read_locked(shared_->resend_lock, shared_->resend_target);
  settle(batch, count);
  for (std::size_t i = 0; i < count; ++i) {
    // A flush asked for meanwhile drops the rest of the batch with what waits in the socket.
    if (flush_asked()) break;
    handle(batch.datagram(i), resend);
  }
  nap_when_due(count);
}

// Takes the datagrams of one block of the ring, read where the kernel wrote them. A block is
// handed over up to 2 ms after its first datagram came, so the resend target is read once it is:
// a target set while the block filled applies to the whole block, as it applies to what the
// socket gives after the first datagram woke it. A piece of a fragmented datagram ends the ring:
// the UDP socket, which gets such datagrams put together, is read from then on (the datagram that
// came in pieces meanwhile is lost, as one the socket dropped would be).
void Loop::receive_from_ring() {
  if (ring_->wait_block(receive_wait)) {
    const std::optional<SocketAddress> resend =
        read_locked(shared_->resend_lock, shared_->resend_target);
    ring_->take_block([&](const ReceivedDatagram& datagram) {
      // A flush asked for meanwhile drops the rest of the block with what waits in the ring.
      if (flush_asked()) return false;
      handle(datagram, resend);
      return true;
    });
  }
  if (ring_->saw_fragment()) {
    ring_.reset();
    unmute_udp_socket(socket_.fd());
    shared_->packet_ring.store(false);
  }
}

void Loop::run() {
  while (!shared_->stop.load(std::memory_order_relaxed)) {
    const Clock::time_point now = Clock::now();
    poke_when_due(now);
    const std::optional<SocketAddress> resend =
        read_locked(shared_->resend_lock, shared_->resend_target);
    check_pending(now, resend);
    flush_when_asked();

    if (ring_) {
      receive_from_ring();
    } else {
      if (!batch_) batch_ = std::make_unique<DatagramBatch>();
      receive_batch(*batch_);
    }
  }
}

void Loop::finish() {
  current_.reset();
  pending_.reset();
  ring_.reset();
  batch_.reset();
  socket_.close();
  if (const std::optional<std::uint64_t> used = platform::this_thread_cpu_ns())
    shared_->thread_cpu_ns.store(*used);
  {
    std::lock_guard<std::mutex> held(shared_->queue_lock);
    shared_->sender_gone = true;
  }
  shared_->queue_wake.notify_all();
}

// The loop a StreamAssembler holds.
Loop& loop_of(const std::shared_ptr<void>& loop) {
  return *static_cast<Loop*>(loop.get());
}

}  // namespace

StreamAssembler::StreamAssembler(std::shared_ptr<StreamShared> shared, Ipv4 camera,
                                 std::uint64_t payload_size)
    : loop_(std::make_shared<Loop>(std::move(shared), net::UdpSocket(), std::nullopt, camera,
                                   payload_size, 0)) {}

void StreamAssembler::take(const ReceivedDatagram& datagram,
                           const std::optional<SocketAddress>& resend) {
  loop_of(loop_).handle(datagram, resend);
}

void StreamAssembler::pass_resend_wait(const std::optional<SocketAddress>& resend) {
  loop_of(loop_).check_pending(Clock::now() + std::chrono::hours(1), resend);
}

std::uint64_t skipped_block_ids(std::uint16_t previous, std::uint16_t next) {
  const auto gap = static_cast<std::uint16_t>(next - previous - 1);
  std::uint64_t skipped = gap;
  if (next < previous) skipped = skipped == 0 ? 0 : skipped - 1;
  return skipped;
}

Bytes packet_resend_command(std::uint16_t request_id, std::uint16_t block_id, std::uint32_t first,
                            std::uint32_t last) {
  Bytes payload;
  put_u16(payload, 0);
  put_u16(payload, block_id);
  put_u32(payload, first & 0x00FFFFFFu);
  put_u32(payload, last & 0x00FFFFFFu);
  return gvcp_packet(0x00, cmd_packetresend, request_id, payload);
}

void send_wake_datagram(Ipv4 local, std::uint16_t port) noexcept {
  try {
    if (const Result<net::UdpSocket> socket = net::bind_udp(net::ipv4_address(local.value, 0));
        socket.ok())
      (void)socket->send_to(net::ipv4_address(local.value, port), {});
  } catch (...) {
    // No memory for a failure's words: the wake-up is lost like any failed one.
  }
}

StreamReceiver::StreamReceiver(std::shared_ptr<StreamShared> shared, net::UdpSocket socket,
                               Ipv4 local, std::uint16_t port, int receive_buffer)
    : shared_(std::move(shared)),
      socket_(std::move(socket)),
      local_(local),
      port_(port),
      receive_buffer_(receive_buffer) {}

StreamReceiver::~StreamReceiver() {
  stop();
}

void StreamReceiver::set_poke_target(SocketAddress target) {
  if (socket_.is_open()) send_poke(socket_, target);
  std::lock_guard<std::mutex> held(shared_->poke_lock);
  shared_->poke_target = target;
}

void StreamReceiver::set_resend_target(SocketAddress target) {
  std::lock_guard<std::mutex> held(shared_->resend_lock);
  shared_->resend_target = target;
}

void StreamReceiver::stop() {
  shared_->stop.store(true);
  if (thread_.joinable()) {
    send_wake_datagram(local_, port_);
    thread_.join();
  }
  socket_.close();
}

std::optional<StreamFrame> StreamReceiver::wait_frame(std::chrono::microseconds wait) {
  std::unique_lock<std::mutex> held(shared_->queue_lock);
  shared_->queue_wake.wait_for(held, wait,
                               [&] { return !shared_->queue.empty() || shared_->sender_gone; });
  if (shared_->queue.empty()) return std::nullopt;
  StreamFrame frame = std::move(shared_->queue.front());
  shared_->queue.pop_front();
  return frame;
}

std::optional<StreamFrame> StreamReceiver::take_frame() {
  std::lock_guard<std::mutex> held(shared_->queue_lock);
  if (shared_->queue.empty()) return std::nullopt;
  StreamFrame frame = std::move(shared_->queue.front());
  shared_->queue.pop_front();
  return frame;
}

std::uint64_t StreamReceiver::request_flush() {
  return shared_->flush_requests.fetch_add(1);
}

std::uint64_t StreamReceiver::flush_acknowledged() const {
  return shared_->flush_acknowledged.load();
}

StreamCounts StreamReceiver::counts() const {
  return {shared_->frames.load(), shared_->lost.load(), shared_->resent_packets.load(),
          shared_->rescued.load()};
}

Status check_payload_size(std::int64_t payload_size) {
  if (payload_size < 1 || static_cast<std::uint64_t>(payload_size) > max_payload_size)
    return hardware_error("the camera says a picture is " + std::to_string(payload_size) +
                          " bytes, so no picture can be received from it");
  return ok();
}

namespace {

// A packet ring for the stream on `socket`, which it mutes; none when the ring cannot be had.
std::optional<PacketRing> open_packet_ring(Ipv4 local, Ipv4 camera, const net::UdpSocket& socket,
                                           std::uint16_t port) {
  Result<PacketRing> ring = PacketRing::open(local, camera, port, stream_receive_buffer);
  if (!ring.ok() || !mute_udp_socket(socket.fd())) return std::nullopt;
  // Whatever came before the socket was muted was taken by the ring too.
  socket.drain();
  return std::move(*ring);
}

}  // namespace

Result<std::unique_ptr<StreamReceiver>> open_stream_receiver(Ipv4 local, Ipv4 camera,
                                                             std::uint64_t payload_size,
                                                             StreamReception reception) {
  VELMOR_CHECK(check_payload_size(static_cast<std::int64_t>(
      std::min<std::uint64_t>(payload_size, std::numeric_limits<std::int64_t>::max()))));
  constexpr const char* opening = "opening a network socket for the pictures";
  Result<net::UdpSocket> socket = net::open_udp();
  if (!socket.ok()) return std::move(socket).error().context(opening);
  const int granted = socket->set_receive_buffer(stream_receive_buffer);
  if (Status bound = socket->bind(net::ipv4_address(local.value, 0)); !bound.ok())
    return std::move(bound).error().context("opening a network port for the pictures");
  VELMOR_TRY_ASSIGN(const net::SocketAddress bound, socket->local_address());
  VELMOR_CHECK(socket->set_receive_timeout(receive_wait));
  Result<net::UdpSocket> owner = socket->duplicate();
  if (!owner.ok()) return std::move(owner).error().context(opening);
  std::optional<PacketRing> ring;
  if (reception == StreamReception::packet_ring_where_possible)
    ring = open_packet_ring(local, camera, *socket, bound.port());

  // Each picture is put together in a buffer of its own, handed on and freed by its taker; kept
  // in the heap, the next picture's buffer reuses pages already mapped instead of faulting every
  // page in afresh, which cost the receiving thread more than the packets themselves.
  keep_picture_blocks_in_heap();
  auto shared = std::make_shared<StreamShared>();
  shared->packet_ring = ring.has_value();
  auto receiver =
      std::make_unique<StreamReceiver>(shared, std::move(*owner), local, bound.port(), granted);
  try {
    receiver->thread_ = std::thread([shared, socket = std::move(*socket), ring = std::move(ring),
                                     camera, payload_size, granted]() mutable {
      platform::name_this_thread("gvsp-recv");
      Loop loop(shared, std::move(socket), std::move(ring), camera, payload_size, granted);
      try {
        loop.run();
      } catch (...) {
        // A picture buffer that could not be had ends the stream; grab then waits in vain and
        // the owner's stop still joins this thread.
      }
      loop.finish();
    });
  } catch (const std::system_error& e) {
    return os_error(e.code().value()).context("starting to receive pictures");
  }
  return receiver;
}

}  // namespace velmor::gige
