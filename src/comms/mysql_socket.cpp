#include "comms/mysql_socket.hpp"

#include "comms/mysql_wire.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "comms/system_text.hpp"

namespace velmor::comms {

namespace {

using std::chrono::milliseconds;

Error unreached(std::string message) {
  return Error(std::move(message), ErrorKind::Hardware);
}

long whole_ms(MysqlClock::duration d) {
  return static_cast<long>(std::chrono::duration_cast<milliseconds>(d).count());
}

// Waits for `events` on `fd` until `until`; true when they came. Interruptions are waited out.
bool wait_for(int fd, short events, MysqlClock::time_point until) {
  for (;;) {
    const auto left = until - MysqlClock::now();
    if (left <= MysqlClock::duration::zero()) return false;
    // Rounded up, so that a wait never ends before its limit.
    const auto ms = std::chrono::ceil<milliseconds>(left).count();
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(ms, 1 << 30)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return true;  // let the next call report the socket's error
  }
}

}  // namespace

MysqlClock::duration StepLimits::next() const {
  const auto left = deadline - MysqlClock::now();
  if (left <= MysqlClock::duration::zero()) return MysqlClock::duration::zero();
  return std::min(left, step_limit);
}

Result<TcpSocket> mysql_connect(const std::string& host, std::uint16_t port,
                                const StepLimits& limits) {
  const std::string label = host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const int gai = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (gai != 0) {
    return unreached(host + " is not an address this machine can find: " +
                     (gai == EAI_SYSTEM ? system_text(errno) : std::string(gai_strerror(gai))));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);

  std::string last_error = "no address";
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const auto limit = limits.next();
    if (limit == MysqlClock::duration::zero()) {
      return unreached("the part's time ran out before it connected");
    }
    TcpSocket socket(
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (!socket.is_open()) {
      last_error = system_text(errno);
      continue;
    }
    int error = 0;
    if (::connect(socket.fd(), a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS && errno != EINTR) {
        last_error = system_text(errno);
        continue;
      }
      if (!wait_for(socket.fd(), POLLOUT, MysqlClock::now() + limit)) {
        return unreached(label + " did not answer within " + std::to_string(whole_ms(limit)) +
                         " ms");
      }
      socklen_t size = sizeof error;
      if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    }
    if (error != 0) {
      last_error = system_text(error);
      continue;
    }
    const int on = 1;
    (void)::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return socket;
  }
  return unreached(label + " refused the connection: " + last_error);
}

Status mysql_write_packet(MysqlLink link, std::uint8_t sequence_id, std::string_view payload) {
  // The length field has 24 bits; a longer payload would be cut and the stream lose its framing.
  if (payload.size() > kMaxPayload) {
    return Error("a message to " + link.label + " is too long for one MySQL packet");
  }
  std::string packet;
  packet.reserve(4 + payload.size());
  for (int i = 0; i < 3; ++i)
    packet.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xFF));
  packet.push_back(static_cast<char>(sequence_id));
  packet.append(payload);

  const auto limit = link.limits.next();
  if (limit == MysqlClock::duration::zero()) {
    return unreached("the part's time ran out before it sent");
  }
  const auto until = MysqlClock::now() + limit;
  std::size_t done = 0;
  while (done < packet.size()) {
    const ssize_t n = ::send(link.socket.fd(), packet.data() + done, packet.size() - done,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return unreached("sending to " + link.label + ": the connection took nothing");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return unreached("sending to " + link.label + ": " + system_text(errno));
    }
    if (!wait_for(link.socket.fd(), POLLOUT, until)) {
      return unreached(link.label + " did not take what was sent in time");
    }
  }
  return ok();
}

Result<std::string> mysql_read_exact(MysqlLink link, std::size_t count) {
  std::string out(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const auto limit = link.limits.next();
    if (limit == MysqlClock::duration::zero()) {
      return unreached("the part's time ran out before an answer came");
    }
    if (!wait_for(link.socket.fd(), POLLIN, MysqlClock::now() + limit)) {
      return unreached("no answer within " + std::to_string(whole_ms(limit)) + " ms");
    }
    const ssize_t n = ::recv(link.socket.fd(), out.data() + done, count - done, MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return unreached("the other end closed the connection");
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return unreached("receiving from " + link.label + ": " + system_text(errno));
    }
  }
  return out;
}

Result<MysqlPacket> mysql_read_packet(MysqlLink link) {
  VELMOR_TRY_ASSIGN(const std::string header, mysql_read_exact(link, 4));
  const std::size_t length = static_cast<std::uint8_t>(header[0]) |
                             (std::size_t{static_cast<std::uint8_t>(header[1])} << 8) |
                             (std::size_t{static_cast<std::uint8_t>(header[2])} << 16);
  MysqlPacket packet;
  packet.sequence_id = static_cast<std::uint8_t>(header[3]);
  VELMOR_TRY_ASSIGN(packet.payload, mysql_read_exact(link, length));
  return packet;
}

bool mysql_peer_has_spoken(const TcpSocket& socket) {
  pollfd p{socket.fd(), POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;
}

}  // namespace velmor::comms
