// The inspection's own 65536 holding registers, served to a PLC that can only be a Modbus client:
// over Modbus TCP (a few threads serving a bounded set of connections), as an RTU unit on a serial
// line, and as RTU over TCP connections in the manner of a serial device server. The inspection
// reaches the same registers through the image transport.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "comms/line.hpp"
#include "comms/modbus_client.hpp"
#include "comms/tcp.hpp"
#include "net/connection_server.hpp"

namespace velmor::comms {

// 65536 registers, all 0 when made, behind one lock. Shared by the link and every server thread.
class RegisterImage {
 public:
  RegisterImage() : registers_(65536, 0) {}

  // Runs `body` on the whole image with the lock held: one request, or one copy in or out.
  template <typename Body>
  auto with_registers(Body&& body) {
    const std::lock_guard lock(mutex_);
    return body(std::span<std::uint16_t>(registers_));
  }

 private:
  std::mutex mutex_;
  std::vector<std::uint16_t> registers_;
};

// What a TCP server's connection handlers share with its handle.
struct ServerShared {
  std::shared_ptr<RegisterImage> image;
  std::atomic<std::uint64_t> connections{0};
  std::uint16_t port = 0;
  std::unique_ptr<net::ConnectionServer> server;

  ServerShared() = default;
  ServerShared(const ServerShared&) = delete;
  ServerShared& operator=(const ServerShared&) = delete;
  // The server goes first: its handlers use the rest.
  ~ServerShared() {
    if (server) server->stop();
  }

  void set_last_client(const SocketAddress& peer);
  std::optional<SocketAddress> last_client();

 private:
  std::mutex client_mutex_;
  std::optional<SocketAddress> last_client_;
};

// A running Modbus TCP server: a few threads serving a bounded set of PLC connections. Dropping the
// handle stops it; the listener and every connection are closed when it returns.
class ServerHandle {
 public:
  explicit ServerHandle(std::shared_ptr<ServerShared> shared) : shared_(std::move(shared)) {}
  ServerHandle(ServerHandle&&) noexcept = default;
  ServerHandle& operator=(ServerHandle&& other) noexcept;
  ServerHandle(const ServerHandle&) = delete;
  ServerHandle& operator=(const ServerHandle&) = delete;
  ~ServerHandle() { stop(); }

  const std::shared_ptr<RegisterImage>& image() const { return shared_->image; }
  std::uint16_t port() const { return shared_->port; }
  // How many PLC connections were accepted so far, and the peer of the latest.
  std::uint64_t connections() const { return shared_->connections.load(); }
  std::optional<SocketAddress> last_client() const { return shared_->last_client(); }
  // How many PLC connections are open now.
  std::size_t open_connections() const;
  // Stops the server; returns once the listener and the connections are closed.
  void stop();

 private:
  std::shared_ptr<ServerShared> shared_;
};

// The stop flag of one RTU server thread; dropping the guard sets it.
class RtuStopGuard {
 public:
  explicit RtuStopGuard(std::shared_ptr<std::atomic<bool>> stop) : stop_(std::move(stop)) {}
  RtuStopGuard(RtuStopGuard&&) noexcept = default;
  RtuStopGuard& operator=(RtuStopGuard&& other) noexcept;
  RtuStopGuard(const RtuStopGuard&) = delete;
  RtuStopGuard& operator=(const RtuStopGuard&) = delete;
  ~RtuStopGuard() {
    if (stop_) *stop_ = true;
  }

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
};

// The register transport of a server link: the image, and what keeps its server running.
class ImageTransport final : public RegisterTransport {
 public:
  using Guard = std::variant<std::monostate, ServerHandle, RtuStopGuard>;
  ImageTransport(std::shared_ptr<RegisterImage> image, Guard guard)
      : image_(std::move(image)), guard_(std::move(guard)) {}
  Result<std::vector<std::uint16_t>> read_registers(std::uint16_t start,
                                                    std::uint16_t count) override;
  Status write_registers(std::uint16_t start, std::span<const std::uint16_t> values) override;

 private:
  std::shared_ptr<RegisterImage> image_;
  Guard guard_;
};

// Binds `address` and starts serving `image` over Modbus TCP to at most `limits` connections.
// When a PLC's connection from another address takes the place of a quiet one, the run log
// says so. A failure is the system's (see `address_in_use`).
Result<ServerHandle> spawn_modbus_server(const SocketAddress& address,
                                         std::shared_ptr<RegisterImage> image,
                                         const net::ServerLimits& limits = {});
// True for the failure of binding a port another listener holds.
bool address_in_use(const Error& error);

// Starts answering RTU requests to `unit` (and broadcasts) on `line`, which the thread owns.
Result<RtuStopGuard> spawn_rtu_server(std::unique_ptr<LineStream> line, std::uint8_t unit,
                                      std::shared_ptr<RegisterImage> image);

// Serves RTU as `unit` over every TCP connection `listener` accepts, each as a line of its own,
// in the manner of a serial device server, to at most `limits` connections at once. Dropping the
// server stops it.
Result<std::unique_ptr<net::ConnectionServer>> serve_rtu_behind_device_server(
    TcpListener listener, std::uint8_t unit, std::shared_ptr<RegisterImage> image,
    const net::ServerLimits& limits = {});

}  // namespace velmor::comms
