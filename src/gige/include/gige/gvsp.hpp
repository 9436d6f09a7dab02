// The picture stream of a GigE Vision camera: one UDP socket and one thread ("gvsp-recv") that
// put each picture together from its leader, data packets and trailer, ask the camera again for
// lost packets, and hand whole pictures to a queue of two.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/result.hpp"
#include "gige/gvcp.hpp"
#include "gige/ipv4.hpp"
#include "net/udp.hpp"

namespace velmor::gige {

inline constexpr std::uint16_t cmd_packetresend = 0x0040;
// The largest picture a stream takes; a camera announcing more is refused before any buffer.
inline constexpr std::uint64_t max_payload_size = std::uint64_t{512} << 20;
// The receive buffer asked for the stream socket.
inline constexpr int stream_receive_buffer = 32 << 20;

// One streamed picture: the payload bytes and the leader's fields.
struct StreamFrame {
  Bytes data;
  std::uint64_t timestamp = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pixel_format = 0;
  std::uint16_t block_id = 0;
};

// How the stream's datagrams are taken from the system: from a packet ring where this process may
// open one (the kernel writes the packets into memory shared with the receiving thread), else
// from the UDP socket in batches; or from the UDP socket in batches only.
enum class StreamReception { packet_ring_where_possible, batched_udp };

// The four counts of a stream at one moment.
struct StreamCounts {
  std::uint64_t frames = 0;
  std::uint64_t lost = 0;
  std::uint64_t resent_packets = 0;
  std::uint64_t rescued = 0;
};

struct SocketAddress {
  Ipv4 address;
  std::uint16_t port = 0;

  net::SocketAddress net() const { return net::ipv4_address(address.value, port); }
};

// What the owner and the thread share.
struct StreamShared {
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint64_t> lost{0};
  std::atomic<std::uint64_t> resent_packets{0};
  std::atomic<std::uint64_t> rescued{0};
  std::atomic<std::uint64_t> flush_requests{0};
  std::atomic<std::uint64_t> flush_acknowledged{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> packet_ring{false};         // whether the thread receives from a packet ring
  std::atomic<std::uint64_t> thread_cpu_ns{0};  // stored by the thread as it ends

  std::mutex poke_lock;
  std::optional<SocketAddress> poke_target;
  std::mutex resend_lock;
  std::optional<SocketAddress> resend_target;

  // The picture queue: at most two pictures; a newer one is dropped rather than waited for.
  std::mutex queue_lock;
  std::condition_variable queue_wake;
  std::deque<StreamFrame> queue;
  bool sender_gone = false;
};

// The camera's handle on a running stream.
class StreamReceiver {
 public:
  StreamReceiver(std::shared_ptr<StreamShared> shared, net::UdpSocket socket, Ipv4 local,
                 std::uint16_t port, int receive_buffer);
  ~StreamReceiver();
  StreamReceiver(const StreamReceiver&) = delete;
  StreamReceiver& operator=(const StreamReceiver&) = delete;

  // Sends one firewall poke to `target` at once and keeps poking it every 5 s.
  void set_poke_target(SocketAddress target);
  // Where resend requests go; without one no packet is asked for again.
  void set_resend_target(SocketAddress target);
  // Ends the thread and closes the socket; later calls do nothing.
  void stop();

  // The next picture, waiting at most `wait`; none when none came or the thread has ended.
  std::optional<StreamFrame> wait_frame(std::chrono::microseconds wait);
  // The next queued picture without waiting.
  std::optional<StreamFrame> take_frame();

  // Asks the thread to drop what it is assembling and drain its socket; gives the request count
  // before this request. The thread acknowledges by storing the new count.
  std::uint64_t request_flush();
  std::uint64_t flush_acknowledged() const;

  StreamCounts counts() const;
  Ipv4 local() const { return local_; }
  std::uint16_t port() const { return port_; }
  // The receive buffer the system granted, in bytes as it reports them.
  int receive_buffer() const { return receive_buffer_; }
  // Whether the datagrams come from a packet ring at the moment (see StreamReception).
  bool uses_packet_ring() const { return shared_->packet_ring.load(); }
  // The CPU time the receiving thread used, known once it has stopped.
  std::chrono::nanoseconds thread_cpu_time() const {
    return std::chrono::nanoseconds(shared_->thread_cpu_ns.load());
  }

 private:
  friend Result<std::unique_ptr<StreamReceiver>> open_stream_receiver(Ipv4, Ipv4, std::uint64_t,
                                                                      StreamReception);

  std::shared_ptr<StreamShared> shared_;
  std::thread thread_;
  net::UdpSocket socket_;  // the owner's handle, for pokes
  Ipv4 local_;
  std::uint16_t port_ = 0;
  int receive_buffer_ = 0;
};

// Refuses a picture size the stream cannot take: below 1 byte or above 512 MiB.
Status check_payload_size(std::int64_t payload_size);

// Opens the stream socket on `local` and starts the thread. Only datagrams from `camera` are
// read; `payload_size` is the camera's picture size in bytes (1 to 512 MiB).
Result<std::unique_ptr<StreamReceiver>> open_stream_receiver(
    Ipv4 local, Ipv4 camera, std::uint64_t payload_size,
    StreamReception reception = StreamReception::packet_ring_where_possible);

// Sends one empty datagram from a temporary socket on `local` to `local`:`port`, which wakes a
// thread waiting on a socket there. Failures are ignored.
void send_wake_datagram(Ipv4 local, std::uint16_t port) noexcept;

// The 20-byte PACKETRESEND command for packets `first` to `last` of a picture.
Bytes packet_resend_command(std::uint16_t request_id, std::uint16_t block_id, std::uint32_t first,
                            std::uint32_t last);

// Block ids skipped between two consecutive leaders (block id 0 is never used).
std::uint64_t skipped_block_ids(std::uint16_t previous, std::uint16_t next);

}  // namespace velmor::gige
