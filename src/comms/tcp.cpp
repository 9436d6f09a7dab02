#include "comms/tcp.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <memory>

#include "base/unicode.hpp"
#include "comms/field.hpp"

namespace velmor::comms {

std::uint16_t SocketAddress::port() const {
  if (family() == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
}

SocketAddress dial_address(const SocketAddress& bound) {
  bool unspecified = false;
  if (bound.family() == AF_INET6) {
    const auto* six = reinterpret_cast<const sockaddr_in6*>(&bound.storage);
    unspecified = IN6_IS_ADDR_UNSPECIFIED(&six->sin6_addr);
  } else {
    unspecified =
        reinterpret_cast<const sockaddr_in*>(&bound.storage)->sin_addr.s_addr == htonl(INADDR_ANY);
  }
  if (!unspecified) return bound;
  SocketAddress loopback;
  auto* four = reinterpret_cast<sockaddr_in*>(&loopback.storage);
  four->sin_family = AF_INET;
  four->sin_port = htons(bound.port());
  four->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  loopback.size = sizeof(sockaddr_in);
  return loopback;
}

std::string SocketAddress::host_text() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (family() == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, text,
                sizeof text);
  } else {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, text,
                sizeof text);
  }
  return text;
}

std::string SocketAddress::text() const {
  const std::string host = host_text();
  const std::string port_text = std::to_string(port());
  return family() == AF_INET6 ? "[" + host + "]:" + port_text : host + ":" + port_text;
}

namespace {

// Dotted IPv4 of four decimal parts 0 to 255 without leading zeros (inet_pton alone would take
// "01.2.3.4", which reads as octal elsewhere).
bool strict_ipv4(std::string_view text) {
  int parts = 0;
  std::size_t pos = 0;
  while (true) {
    const std::size_t dot = text.find('.', pos);
    const std::string_view part = text.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return parts == 4;
}

Error unreached(std::string message) {
  return Error(std::move(message), ErrorKind::Hardware);
}

}  // namespace

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  SocketAddress address;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    const std::string host(text.substr(1, close - 1));
    const std::optional<std::uint16_t> port = parse_decimal_u16(text.substr(close + 2));
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    if (!port || ::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) != 1) return std::nullopt;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(*port);
    address.size = sizeof(sockaddr_in6);
    return address;
  }
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string host(text.substr(0, colon));
  const std::optional<std::uint16_t> port = parse_decimal_u16(text.substr(colon + 1));
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  if (!port || !strict_ipv4(host) || ::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) != 1) {
    return std::nullopt;
  }
  v4->sin_family = AF_INET;
  v4->sin_port = htons(*port);
  address.size = sizeof(sockaddr_in);
  return address;
}

std::string timeout_text(std::chrono::nanoseconds limit) {
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  if (ms % 1000 != 0) return std::to_string(ms) + " ms";
  const long long seconds = ms / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

Result<TcpSocket> connect_tcp(const SocketAddress& address, std::chrono::nanoseconds limit,
                              std::string_view peer_kind) {
  const std::string peer(peer_kind);
  const std::string where = address.text();
  const std::string host = address.host_text();
  const std::string port = std::to_string(address.port());
  auto explain = [&](int error) {
    switch (error) {
      case ECONNREFUSED:
        return unreached("no " + peer + " answered at " + where + ": the computer at " + host +
                         " is there, and nothing listens on port " + port +
                         ". Check the port, and that the " + peer + " is running");
      case EHOSTUNREACH:
      case ENETUNREACH:
        return unreached(
            host + " cannot be reached from this computer, so no " + peer + " answered at " +
            where + ": check that this computer has an address on the same network as " + host);
      case ETIMEDOUT:
      case EAGAIN:
        return unreached("no " + peer + " answered at " + where + " within " + timeout_text(limit) +
                         ": check that it is switched on and on this " + "network, that " + host +
                         " is its address, and that no firewall " + "blocks port " + port);
      default:
        return unreached("no " + peer + " answered at " + where + " (" + std::strerror(error) +
                         "): check its address and port");
    }
  };

  TcpSocket socket(::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return explain(errno);
  if (::connect(socket.fd(), address.get(), address.size) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return explain(errno);
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = until - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero()) return explain(ETIMEDOUT);
      const long long ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      pollfd p{socket.fd(), POLLOUT, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(ms, 1 << 30)));
      if (r > 0) break;
      if (r < 0 && errno != EINTR) return explain(errno);
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) return explain(error);
  }
  const int flags = ::fcntl(socket.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return os_error(errno);
  return socket;
}

timeval read_timeout_value(std::uint64_t seconds, std::uint32_t nanoseconds) {
  if (seconds == 0 && nanoseconds <= 1'000'000) return timeval{0, 1000};
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(seconds + nanoseconds / 1'000'000'000U);
  tv.tv_usec = static_cast<suseconds_t>(((nanoseconds % 1'000'000'000U) + 999) / 1000);
  if (tv.tv_usec >= 1'000'000) {
    tv.tv_sec += 1;
    tv.tv_usec -= 1'000'000;
  }
  return tv;
}

Status set_read_timeout_min_1ms(int socket, std::uint64_t seconds, std::uint32_t nanoseconds) {
  const timeval tv = read_timeout_value(seconds, nanoseconds);
  if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return os_error(errno);
  return ok();
}

void set_no_delay(int socket) {
  const int on = 1;
  (void)::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

Result<std::string> local_ipv4_toward(std::string_view typed) {
  const std::string host = trim(typed);
  const std::string not_found = "'" + std::string(typed) +
                                "' is not an address this computer can find: type the PLC's IP "
                                "address, such as 192.168.1.10";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), "48898", &hints, &found) != 0) {
    return Error(not_found);
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, &freeaddrinfo);
  const addrinfo* first = found;
  while (first != nullptr && first->ai_family != AF_INET) first = first->ai_next;
  if (first == nullptr) return Error(not_found);
  sockaddr_in target{};
  std::memcpy(&target, first->ai_addr, sizeof target);
  char target_text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &target.sin_addr, target_text, sizeof target_text);

  TcpSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return os_error(errno);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    return os_error(errno);
  }
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    return Error(std::string(target_text) + " cannot be reached from this computer (" +
                     std::strerror(errno) +
                     "): check that this computer has an address on the "
                     "same network",
                 ErrorKind::Hardware);
  }
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    return os_error(errno);
  }
  char local_text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &local.sin_addr, local_text, sizeof local_text);
  if (local.sin_family != AF_INET || local.sin_addr.s_addr == htonl(INADDR_ANY)) {
    return Error("this computer has no IPv4 address toward " + std::string(target_text) +
                     " (it chose " + local_text + "): type its AMS Net ID by hand",
                 ErrorKind::Hardware);
  }
  return std::string(local_text);
}

Result<AmsNetId> parse_net_id(std::string_view text, std::string_view what,
                              std::string_view whose) {
  auto refuse = [&] {
    return Error("'" + std::string(text) + "' is not " + std::string(what) +
                 ": it is six numbers with dots between them, each 0 to 255, usually " +
                 std::string(whose) +
                 " IP address followed by .1.1 (for example 192.168.1.10.1.1)");
  };
  const std::string trimmed = trim(text);
  AmsNetId id;
  std::size_t part = 0;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t dot = trimmed.find('.', pos);
    std::string_view piece = std::string_view(trimmed).substr(
        pos, dot == std::string::npos ? std::string::npos : dot - pos);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (part >= 6 || piece.empty() || piece.size() > 3 ||
        piece.find_first_not_of("0123456789") != std::string_view::npos) {
      return refuse();
    }
    const int value = std::stoi(std::string(piece));
    if (value > 255) return refuse();
    id.bytes[part++] = static_cast<std::uint8_t>(value);
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  if (part != 6) return refuse();
  return id;
}

std::string format_net_id(const AmsNetId& id) {
  std::string text;
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(id.bytes[i]);
  }
  return text;
}

}  // namespace velmor::comms
