#include "comms/modbus_server.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "comms/modbus_frame.hpp"

namespace velmor::comms {

namespace {

using namespace std::chrono_literals;

constexpr auto kServerReadTimeout = 100ms;

void accept_loop(TcpListener bound, std::shared_ptr<ServerShared> shared) {
  std::optional<TcpListener> listener(std::move(bound));
  while (!shared->stop) {
    Result<std::optional<TcpListener::Accepted>> accepted = listener->accept();
    if (!accepted.ok()) {
      std::this_thread::sleep_for(50ms);
      continue;
    }
    if (!accepted->has_value()) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    TcpListener::Accepted connection = std::move(**accepted);
    shared->connections.fetch_add(1);
    shared->set_last_client(connection.peer);
    try {
      std::thread([socket = std::move(connection.socket), shared]() mutable {
        try {
          serve_tcp_connection(std::move(socket), shared->image, shared->stop);
        } catch (...) {
          // A fault ends this connection only.
        }
      }).detach();
    } catch (const std::system_error&) {
      // No thread for this connection: it is closed, and the server goes on.
    }
  }
  listener.reset();
  shared->listener_closed();
}

// Reads and throws away what the line holds until it has been quiet for one read time-out.
void drain(LineStream& line) {
  char sink[256];
  for (;;) {
    const LineRead read = line.read(sink, sizeof sink);
    if (read.count == 0) return;
  }
}

void rtu_server_loop(std::unique_ptr<LineStream> line, std::uint8_t unit,
                     std::shared_ptr<RegisterImage> image,
                     std::shared_ptr<std::atomic<bool>> stop) {
  while (!*stop) {
    RtuRead read = read_rtu_frame(*line, RtuSide::Request);
    if (!read.ok) {
      if (read.error.kind == IoFailure::TimedOut) continue;
      if (read.error.kind == IoFailure::Ended) return;
      drain(*line);
      continue;
    }
    if (read.frame.unit != 0 && read.frame.unit != unit) continue;
    const std::string answer = image->with_registers([&](std::span<std::uint16_t> registers) {
      return serve_request(registers, read.frame.pdu);
    });
    if (read.frame.unit == 0) continue;
    (void)line->write_all(build_rtu_frame(unit, answer));
  }
}

}  // namespace

void ServerShared::set_last_client(const SocketAddress& peer) {
  const std::lock_guard lock(client_mutex_);
  last_client_ = peer;
}

std::optional<SocketAddress> ServerShared::last_client() {
  const std::lock_guard lock(client_mutex_);
  return last_client_;
}

void ServerShared::listener_closed() {
  const std::lock_guard lock(closed_mutex_);
  closed_ = true;
  closed_changed_.notify_all();
}

void ServerShared::wait_listener_closed(std::chrono::milliseconds limit) {
  std::unique_lock lock(closed_mutex_);
  closed_changed_.wait_for(lock, limit, [this] { return closed_; });
}

void ServerHandle::stop() {
  if (!shared_ || shared_->stop.exchange(true)) return;
  shared_->wait_listener_closed(std::chrono::seconds(1));
}

ServerHandle& ServerHandle::operator=(ServerHandle&& other) noexcept {
  if (this != &other) {
    stop();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

RtuStopGuard& RtuStopGuard::operator=(RtuStopGuard&& other) noexcept {
  if (this != &other) {
    if (stop_) *stop_ = true;
    stop_ = std::move(other.stop_);
  }
  return *this;
}

Result<std::vector<std::uint16_t>> ImageTransport::read_registers(std::uint16_t start,
                                                                  std::uint16_t count) {
  if (std::size_t{start} + count > kImageRegisters) {
    return Error("registers " + std::to_string(start) + " to " +
                 std::to_string(std::size_t{start} + count - 1) + " run past 65535");
  }
  return image_->with_registers([&](std::span<std::uint16_t> registers) {
    const auto from = registers.subspan(start, count);
    return std::vector<std::uint16_t>(from.begin(), from.end());
  });
}

Status ImageTransport::write_registers(std::uint16_t start, std::span<const std::uint16_t> values) {
  if (std::size_t{start} + values.size() > kImageRegisters) {
    return Error("registers from " + std::to_string(start) + " run past 65535");
  }
  image_->with_registers([&](std::span<std::uint16_t> registers) {
    std::copy(values.begin(), values.end(), registers.begin() + start);
  });
  return ok();
}

Result<ServerHandle> spawn_modbus_server(const SocketAddress& address,
                                         std::shared_ptr<RegisterImage> image) {
  VELMOR_TRY_ASSIGN(TcpListener listener, net::listen(address));
  VELMOR_TRY_ASSIGN(const SocketAddress local, listener.local_address());
  auto shared = std::make_shared<ServerShared>();
  shared->image = std::move(image);
  shared->port = local.port();
  try {
    std::thread(accept_loop, std::move(listener), shared).detach();
  } catch (const std::system_error& e) {
    return Error(std::string("cannot start the server's thread: ") + e.what(), ErrorKind::Io);
  }
  return ServerHandle(std::move(shared));
}

bool address_in_use(const Error& error) {
  return error.kind() == ErrorKind::Io && error.root() == std::strerror(EADDRINUSE);
}

void serve_tcp_connection(TcpSocket socket, const std::shared_ptr<RegisterImage>& image,
                          const std::atomic<bool>& stop) {
  if (!socket.set_blocking(true).ok() || !socket.set_read_timeout(kServerReadTimeout).ok()) return;
  socket.set_no_delay();
  // Each read time-out looks at the stop flag; the connection ends once it is set.
  const net::KeepWaiting keep_waiting = [&stop] { return !stop; };
  std::string pdu;
  for (;;) {
    char header[7];
    if (stop || !net::read_exact(socket.fd(), header, sizeof header, keep_waiting).ok()) return;
    const std::string_view head(header, sizeof header);
    const std::uint16_t length = be16(head, 4);
    if (length < kMinHeaderLength || length > kMaxHeaderLength) return;
    pdu.assign(length - 1U, '\0');
    if (stop || !net::read_exact(socket.fd(), pdu.data(), pdu.size(), keep_waiting).ok()) return;
    const std::string answer = image->with_registers(
        [&](std::span<std::uint16_t> registers) { return serve_request(registers, pdu); });
    std::string reply(head.substr(0, 4));
    put_be16(reply, static_cast<std::uint16_t>(answer.size() + 1));
    reply.push_back(header[6]);
    reply += answer;
    if (!socket.write_all(reply).ok()) return;
  }
}

Result<RtuStopGuard> spawn_rtu_server(std::unique_ptr<LineStream> line, std::uint8_t unit,
                                      std::shared_ptr<RegisterImage> image) {
  VELMOR_CHECK(line->set_read_timeout(kServerReadTimeout));
  auto stop = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread([line = std::move(line), unit, image = std::move(image), stop]() mutable {
      try {
        rtu_server_loop(std::move(line), unit, std::move(image), stop);
      } catch (...) {
        // A fault ends this line's server only.
      }
    }).detach();
  } catch (const std::system_error& e) {
    return Error(std::string("cannot start the server's thread: ") + e.what(), ErrorKind::Io);
  }
  return RtuStopGuard(std::move(stop));
}

void serve_rtu_behind_device_server(TcpListener listener, std::uint8_t unit,
                                    std::shared_ptr<RegisterImage> image,
                                    std::shared_ptr<std::atomic<bool>> stop) {
  std::vector<RtuStopGuard> lines;
  while (!*stop) {
    Result<std::optional<TcpListener::Accepted>> accepted = listener.accept();
    if (!accepted.ok() || !accepted->has_value()) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    // An accepted socket does not inherit the listener's non-blocking mode on Linux.
    auto line = std::make_unique<TcpLineStream>(std::move((*accepted)->socket));
    Result<RtuStopGuard> guard = spawn_rtu_server(std::move(line), unit, image);
    if (guard.ok()) lines.push_back(std::move(guard).value());
  }
}

}  // namespace velmor::comms
