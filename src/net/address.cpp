/*
 * Converts IPv4 and IPv6 socket addresses to and from text, and looks host names up. A
 * SocketAddress holds the system's own structure in raw storage with its length beside it, and the
 * family field decides which layout the accessors read. The parsers build such addresses from
 * strictly checked text and return nothing for the rest. A lookup with a deadline tries the host
 * as a numeric address first and only then asks the resolver, on a thread of its own.
 */
#include "net/address.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "net/socket_system.hpp"

namespace velmor::net {

// The casts and the memcpy below rely on this: each system address must fit the storage and be
// aligned in it.
static_assert(sizeof(sockaddr_storage) == SocketAddress::capacity &&
                  alignof(sockaddr_storage) <= alignof(SocketAddress),
              "a socket address holds the system's largest");

int SocketAddress::family() const {
  return get()->sa_family;
}

std::uint16_t SocketAddress::port() const {
  // The structure keeps the port in network byte order; a family other than AF_INET6 is read with
  // the IPv4 layout.
  if (family() == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
}

std::string SocketAddress::host_text() const {
  // INET6_ADDRSTRLEN has room for the longest text of either family with its terminator, and the
  // zeroing leaves an empty text if the conversion fails.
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

std::optional<std::uint32_t> SocketAddress::ipv4() const {
  if (family() != AF_INET) return std::nullopt;
  return ntohl(reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr.s_addr);
}

bool SocketAddress::is_loopback() const {
  if (const std::optional<std::uint32_t> v4 = ipv4()) return (*v4 >> 24) == 127;
  if (family() != AF_INET6) return false;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
  return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
}

const int kIpv4Family = AF_INET;
const int kIpv6Family = AF_INET6;
const int kResolvePassive = AI_PASSIVE;
const int kResolveNumericService = AI_NUMERICSERV;

// Takes the address in host byte order, the form ipv4() returns.
SocketAddress ipv4_address(std::uint32_t address, std::uint16_t port) {
  SocketAddress at;
  auto* four = reinterpret_cast<sockaddr_in*>(&at.storage);
  four->sin_family = AF_INET;
  four->sin_port = htons(port);
  four->sin_addr.s_addr = htonl(address);
  at.size = sizeof(sockaddr_in);
  return at;
}

// A colon marks the text as IPv6, so "::1" with port 80 is parsed as "[::1]:80" and obeys the same
// rules as a full socket address.
std::optional<SocketAddress> parse_ip_address(std::string_view text, std::uint16_t port) {
  const std::string host =
      text.find(':') == std::string_view::npos ? std::string(text) : "[" + std::string(text) + "]";
  return parse_socket_address(host + ":" + std::to_string(port));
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
  return ipv4_address(INADDR_LOOPBACK, bound.port());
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
    // Only the shape is checked here: "256" passes, and inet_pton refuses it afterwards. An empty
    // part catches "1..2.3" and a trailing dot.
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

// A port of one to five decimal digits, at most 65535.
std::optional<std::uint16_t> decimal_port(std::string_view text) {
  // Five digits keep the sum at 99999 or less, so it cannot overflow before the comparison with
  // 65535.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (n > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(n);
}

}  // namespace

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  SocketAddress address;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:80" the "]:" is at 4, so the host is the 3 characters after the bracket. The copy
    // also gives inet_pton the terminating zero a string_view lacks.
    const std::string host(text.substr(1, close - 1));
    const std::optional<std::uint16_t> port = decimal_port(text.substr(close + 2));
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    if (!port || ::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) != 1) return std::nullopt;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(*port);
    address.size = sizeof(sockaddr_in6);
    return address;
  }
  // An IPv6 address without brackets ends up here too, and strict_ipv4 refuses what stands before
  // its last colon.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string host(text.substr(0, colon));
  const std::optional<std::uint16_t> port = decimal_port(text.substr(colon + 1));
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  if (!port || !strict_ipv4(host) || ::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) != 1) {
    return std::nullopt;
  }
  v4->sin_family = AF_INET;
  v4->sin_port = htons(*port);
  address.size = sizeof(sockaddr_in);
  return address;
}

// Only splits: neither half is checked, and either may be empty. "[::1]:80" gives "::1" and "80".
std::optional<HostPort> split_host_port(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return HostPort{std::string(host), std::string(text.substr(colon + 1))};
}

Result<std::vector<SocketAddress>> resolve(const char* host, const char* port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  // Has to come before getaddrinfo, which fails on Windows until Winsock has been initialised.
  start_sockets();
  const int status = ::getaddrinfo(host, port, &hints, &found);
  if (status != 0) {
#ifdef _WIN32
    // Winsock's resolver fails with its own error codes, which the system words.
    return Error(windows_error_text(status), ErrorKind::Io);
#else
    // EAI_SYSTEM says that the real reason is in errno, so errno is read before another call can
    // change it.
    return Error(status == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(status),
                 ErrorKind::Io);
#endif
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
  std::vector<SocketAddress> addresses;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // A longer address would overrun the storage in the memcpy below.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.size = static_cast<std::uint32_t>(a->ai_addrlen);
    addresses.push_back(address);
  }
  return addresses;
}

// Gives the addresses, the resolver's error, or nothing when the deadline passes first.
// getaddrinfo takes no timeout, so the wait is on a thread that can be left behind.
std::optional<Result<std::vector<SocketAddress>>> resolve_until(
    const std::string& host, const std::string& port, std::chrono::steady_clock::time_point until) {
  // A numeric host needs no name lookup and so no thread. Failure here usually means that the host
  // is a name, so this error is dropped and the second lookup reports its own.
  Result<std::vector<SocketAddress>> numeric =
      resolve(host.c_str(), port.c_str(), AI_NUMERICHOST | AI_NUMERICSERV);
  if (numeric.ok()) return numeric;

  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<std::vector<SocketAddress>>> result;
  };
  // Owned jointly, because the detached thread may still be resolving after the caller has given
  // up; it takes copies of host and port for the same reason.
  auto shared = std::make_shared<Shared>();
  std::thread([shared, host, port] {
    Result<std::vector<SocketAddress>> resolved =
        resolve(host.c_str(), port.c_str(), AI_NUMERICSERV);
    // Locked only once the lookup is over; holding the lock throughout would keep the caller from
    // returning at its deadline.
    const std::lock_guard lock(shared->mutex);
    shared->result = std::move(resolved);
    shared->done.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  // The predicate covers a result stored before the wait began, as well as spurious wake-ups.
  if (!shared->done.wait_until(lock, until, [&] { return shared->result.has_value(); })) {
    return std::nullopt;
  }
  return std::move(shared->result);
}

}  // namespace velmor::net
