#include "net/udp.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

namespace velmor::net {

namespace {

Status setting(int result) {
  if (result != 0) return socket_error(errno);
  return ok();
}

// One receive: the datagram, or none with errno set.
std::optional<Datagram> receive_once(int fd, std::span<std::uint8_t> buffer) {
  Datagram got;
  got.from.size = sizeof got.from.storage;
  const ssize_t size = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                  reinterpret_cast<sockaddr*>(&got.from.storage), &got.from.size);
  if (size < 0) return std::nullopt;
  got.size = static_cast<std::size_t>(size);
  return got;
}

}  // namespace

Status UdpSocket::bind(const SocketAddress& address) const {
  return setting(::bind(fd(), address.get(), address.size));
}

Status UdpSocket::connect(const SocketAddress& peer) const {
  return setting(::connect(fd(), peer.get(), peer.size));
}

Status UdpSocket::set_broadcast(bool on) const {
  const int value = on ? 1 : 0;
  return setting(::setsockopt(fd(), SOL_SOCKET, SO_BROADCAST, &value, sizeof value));
}

int UdpSocket::set_receive_buffer(int bytes) const {
  // Linux caps SO_RCVBUF at net.core.rmem_max; with the right to, SO_RCVBUFFORCE passes the cap.
  if (::setsockopt(fd(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    (void)::setsockopt(fd(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  int granted = 0;
  socklen_t size = sizeof granted;
  (void)::getsockopt(fd(), SOL_SOCKET, SO_RCVBUF, &granted, &size);
  return granted;
}

Status UdpSocket::set_receive_timeout(std::chrono::microseconds limit) const {
  const long long us = std::max<long long>(limit.count(), 1);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(us / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
  return setting(::setsockopt(fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv));
}

Status UdpSocket::send(std::span<const std::uint8_t> bytes) const {
  while (::send(fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
    if (errno != EINTR) return socket_error(errno);
  }
  return ok();
}

Status UdpSocket::send_to(const SocketAddress& to, std::span<const std::uint8_t> bytes) const {
  while (::sendto(fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL, to.get(), to.size) < 0) {
    if (errno != EINTR) return socket_error(errno);
  }
  return ok();
}

Result<Datagram> UdpSocket::receive(std::span<std::uint8_t> buffer) const {
  for (;;) {
    if (std::optional<Datagram> got = receive_once(fd(), buffer)) return *got;
    if (errno != EINTR) return socket_error(errno);
  }
}

Result<Datagram> UdpSocket::receive_within(std::span<std::uint8_t> buffer,
                                           std::chrono::microseconds limit) const {
  // An interrupted receive waits only for what is left of the limit.
  const Clock::time_point until = Clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::microseconds>(until - Clock::now());
    if (left <= std::chrono::microseconds::zero()) return deadline_error();
    VELMOR_CHECK(set_receive_timeout(left));
    if (std::optional<Datagram> got = receive_once(fd(), buffer)) return *got;
    if (errno != EINTR) return socket_error(errno);
  }
}

void UdpSocket::drain() const {
  std::array<std::uint8_t, 16384> scratch;
  for (;;) {
    if (::recv(fd(), scratch.data(), scratch.size(), MSG_DONTWAIT) >= 0) continue;
    if (errno != EINTR) return;
  }
}

Result<UdpSocket> UdpSocket::duplicate() const {
  const int copy = ::fcntl(fd(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return socket_error(errno);
  return UdpSocket(Socket(copy));
}

Result<UdpSocket> open_udp(int family) {
  Socket socket(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return socket_error(errno);
  return UdpSocket(std::move(socket));
}

Result<UdpSocket> bind_udp(const SocketAddress& address) {
  VELMOR_TRY_ASSIGN(UdpSocket socket, open_udp(address.family()));
  VELMOR_CHECK(socket.bind(address));
  return socket;
}

}  // namespace velmor::net
