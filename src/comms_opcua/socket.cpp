/*
 * Fits the network library's sockets to this module: an exact read that a stop flag can end, a
 * listener bound from "host:port" text, and an accept that reports failure as no connection. The
 * Listener from listen_on is what accept_connection takes, and the sockets that yields are in
 * blocking mode.
 */
#include "comms_opcua/socket.hpp"

#include <chrono>

#include "net/connection_server.hpp"

namespace velmor::opcua {

Result<std::string> read_exact(int fd, std::size_t n, const std::atomic<bool>* stop) {
  if (stop == nullptr) return net::read_exact(fd, n);
  std::string bytes(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    if (stop->load()) return Error("the server is stopping", ErrorKind::Io);
    // Each wait lasts at most 100 ms so that `stop` is looked at again; silence alone does not end
    // the read.
    if (!net::wait_readable(fd, net::Clock::now() + std::chrono::milliseconds(100))) continue;
    VELMOR_TRY_ASSIGN(const std::size_t count, net::read_some(fd, bytes.data() + got, n - got));
    if (count == 0) return net::ended_error();
    got += count;
  }
  return bytes;
}

Result<Listener> listen_on(std::string_view address) {
  const std::optional<net::HostPort> split = net::split_host_port(address);
  if (!split) return Error("'" + std::string(address) + "' is not host:port", ErrorKind::Io);
  const Result<std::vector<net::SocketAddress>> found =
      net::resolve(split->host.c_str(), split->port.c_str(), net::kResolvePassive);
  if (!found.ok()) {
    return Error("'" + std::string(address) + "' is not host:port", ErrorKind::Io)
        .cause(found.error().root());
  }
  if (found->empty()) {
    return Error("'" + std::string(address) + "' resolves to nothing", ErrorKind::Io);
  }
  VELMOR_TRY_ASSIGN(net::Listener bound, net::listen_any(*found, net::kServerBacklog));
  // Asked after binding, because port 0 lets the system pick the real one.
  VELMOR_TRY_ASSIGN(const net::SocketAddress local, bound.local_address());
  return Listener{bound.release(), local.port()};
}

std::optional<Socket> accept_connection(const Listener& listener) {
  Result<Socket> accepted = net::accept_connection(listener.socket.fd());
  if (!accepted.ok() || !accepted->set_blocking(true).ok()) return std::nullopt;
  return std::move(*accepted);
}

}  // namespace velmor::opcua
