#include "comms_opcua/socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmor::opcua {

namespace {

Error system_error(int errno_value) {
  return Error(std::strerror(errno_value), ErrorKind::Io);
}

}  // namespace

Result<std::string> read_exact(int fd, std::size_t n, const std::atomic<bool>* stop) {
  std::string bytes(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    if (stop != nullptr) {
      if (stop->load()) return Error("the server is stopping", ErrorKind::Io);
      pollfd waiting{fd, POLLIN, 0};
      const int ready = ::poll(&waiting, 1, 100);
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
      if (ready < 0) return system_error(errno);
    }
    const ssize_t r = ::recv(fd, bytes.data() + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      return Error("the other end closed the connection", ErrorKind::Io);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return system_error(errno).detail(TimedOut{});
    } else if (errno != EINTR) {
      return system_error(errno);
    }
  }
  return bytes;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t w = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  return ok();
}

Status set_read_timeout(int fd, std::chrono::milliseconds limit) {
  const std::int64_t ms = std::max<std::int64_t>(limit.count(), 1);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return system_error(errno);
  return ok();
}

void set_no_delay(int fd) {
  const int on = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

Result<Listener> listen_on(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    return Error("'" + std::string(address) + "' is not host:port", ErrorKind::Io);
  }
  std::string host(address.substr(0, colon));
  const std::string port(address.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return Error("'" + std::string(address) + "' is not host:port", ErrorKind::Io)
        .cause(::gai_strerror(rc));
  }
  Error last("'" + std::string(address) + "' resolves to nothing", ErrorKind::Io);
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    Socket socket(::socket(a->ai_family, a->ai_socktype, a->ai_protocol));
    if (!socket.is_open()) {
      last = system_error(errno);
      continue;
    }
    const int on = 1;
    (void)::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(socket.fd(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(socket.fd(), 16) != 0) {
      last = system_error(errno);
      continue;
    }
    ::freeaddrinfo(found);
    const int flags = ::fcntl(socket.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags | O_NONBLOCK) != 0) {
      return system_error(errno);
    }
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
      return system_error(errno);
    }
    const std::uint16_t port_bound = local.ss_family == AF_INET6
                                         ? ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    return Listener{std::move(socket), port_bound};
  }
  ::freeaddrinfo(found);
  return last;
}

std::optional<Socket> accept_connection(const Listener& listener) {
  Socket accepted(::accept(listener.socket.fd(), nullptr, nullptr));
  if (!accepted.is_open()) return std::nullopt;
  const int flags = ::fcntl(accepted.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(accepted.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
  return accepted;
}

}  // namespace velmor::opcua
