#include "net/udp.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <vector>

#include "net/socket_system.hpp"

#ifndef _WIN32
#include <sys/uio.h>
#endif

namespace velmor::net {

namespace {

Status setting(int result) {
  if (result != 0) return last_socket_error();
  return ok();
}

int set_udp_option(int fd, int option, int value) {
  return ::setsockopt(native_socket(fd), SOL_SOCKET, option, reinterpret_cast<const char*>(&value),
                      sizeof value);
}

// One receive: the datagram, or none with errno set.
std::optional<Datagram> receive_once(int fd, std::span<std::uint8_t> buffer) {
  Datagram got;
  socklen_t from_size = sizeof got.from.storage;
  const ssize_t size =
      transfer_result(::recvfrom(native_socket(fd), reinterpret_cast<char*>(buffer.data()),
                                 transfer_size(buffer.size()), 0, got.from.get(), &from_size));
#ifdef _WIN32
  // Winsock fails a datagram longer than the buffer after filling the buffer with its start;
  // it is the datagram cut to the buffer, as elsewhere.
  if (size < 0 && errno == EMSGSIZE) {
    got.from.size = static_cast<std::uint32_t>(from_size);
    got.size = buffer.size();
    return got;
  }
#endif
  if (size < 0) return std::nullopt;
  got.from.size = static_cast<std::uint32_t>(from_size);
  got.size = static_cast<std::size_t>(size);
  return got;
}

}  // namespace

Status UdpSocket::bind(const SocketAddress& address) const {
  VELMOR_CHECK(setting(hold_address_alone(fd())));
  return setting(::bind(native_socket(fd()), address.get(), static_cast<socklen_t>(address.size)));
}

Status UdpSocket::bind_shared(const SocketAddress& address) const {
  VELMOR_CHECK(setting(share_address(fd())));
  return setting(::bind(native_socket(fd()), address.get(), static_cast<socklen_t>(address.size)));
}

Status UdpSocket::connect(const SocketAddress& peer) const {
  return setting(::connect(native_socket(fd()), peer.get(), static_cast<socklen_t>(peer.size)));
}

Status UdpSocket::set_broadcast(bool on) const {
  return setting(set_udp_option(fd(), SO_BROADCAST, on ? 1 : 0));
}

int UdpSocket::set_receive_buffer(int bytes) const {
#ifdef _WIN32
  (void)set_udp_option(fd(), SO_RCVBUF, bytes);
#else
  // Linux caps SO_RCVBUF at net.core.rmem_max; with the right to, SO_RCVBUFFORCE passes the cap.
  if (set_udp_option(fd(), SO_RCVBUFFORCE, bytes) != 0)
    (void)set_udp_option(fd(), SO_RCVBUF, bytes);
#endif
  int granted = 0;
  socklen_t size = sizeof granted;
  (void)::getsockopt(native_socket(fd()), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted),
                     &size);
  return granted;
}

Status UdpSocket::set_receive_timeout(std::chrono::microseconds limit) const {
  const std::chrono::microseconds at_least(std::max<long long>(limit.count(), 1));
  return setting(set_timeout_option(fd(), SO_RCVTIMEO, at_least));
}

Status UdpSocket::send(std::span<const std::uint8_t> bytes) const {
  while (::send(native_socket(fd()), reinterpret_cast<const char*>(bytes.data()),
                transfer_size(bytes.size()), kNoSignal) < 0) {
    const int code = socket_errno();
    if (code != EINTR) return socket_error(code);
  }
  return ok();
}

Status UdpSocket::send_to(const SocketAddress& to, std::span<const std::uint8_t> bytes) const {
  while (::sendto(native_socket(fd()), reinterpret_cast<const char*>(bytes.data()),
                  transfer_size(bytes.size()), kNoSignal, to.get(),
                  static_cast<socklen_t>(to.size)) < 0) {
    const int code = socket_errno();
    if (code != EINTR) return socket_error(code);
  }
  return ok();
}

#ifdef _WIN32

Status UdpSocket::send_each_to(const SocketAddress& to,
                               std::span<const std::span<const std::uint8_t>> datagrams) const {
  // Winsock has no call for many datagrams: each goes in a call of its own.
  for (const std::span<const std::uint8_t> datagram : datagrams)
    VELMOR_CHECK(send_to(to, datagram));
  return ok();
}

#else

Status UdpSocket::send_each_to(const SocketAddress& to,
                               std::span<const std::span<const std::uint8_t>> datagrams) const {
  std::vector<iovec> parts(datagrams.size());
  std::vector<mmsghdr> messages(datagrams.size());
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    parts[i] = {const_cast<std::uint8_t*>(datagrams[i].data()), datagrams[i].size()};
    messages[i].msg_hdr.msg_name = const_cast<sockaddr*>(to.get());
    messages[i].msg_hdr.msg_namelen = to.size;
    messages[i].msg_hdr.msg_iov = &parts[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  for (std::size_t sent = 0; sent < messages.size();) {
    const int n = ::sendmmsg(fd(), messages.data() + sent,
                             static_cast<unsigned>(messages.size() - sent), kNoSignal);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_socket_error();
    if (n == 0) return socket_error(EIO);
    sent += static_cast<std::size_t>(n);
  }
  return ok();
}

#endif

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
  std::array<char, 16384> scratch;
  for (;;) {
#ifdef _WIN32
    // Winsock cannot make one receive non-blocking: only what a zero wait finds is taken.
    if (poll_socket(fd(), POLLIN, 0) <= 0) return;
#endif
    if (::recv(native_socket(fd()), scratch.data(), transfer_size(scratch.size()), kDontWait) >= 0)
      continue;
    if (socket_errno() != EINTR) return;
  }
}

Result<UdpSocket> UdpSocket::duplicate() const {
  VELMOR_TRY_ASSIGN(const int copy, duplicate_socket(fd()));
  return UdpSocket(Socket(copy));
}

Result<UdpSocket> open_udp() {
  return open_udp(AF_INET);
}

Result<UdpSocket> open_udp(int family) {
  Socket socket(open_socket(family, SOCK_DGRAM, false));
  if (!socket.is_open()) return last_socket_error();
  return UdpSocket(std::move(socket));
}

Result<UdpSocket> bind_udp(const SocketAddress& address) {
  VELMOR_TRY_ASSIGN(UdpSocket socket, open_udp(address.family()));
  VELMOR_CHECK(socket.bind(address));
  return socket;
}

}  // namespace velmor::net
