// Socket addresses: IPv4 and IPv6 with a port, their texts, strict parsing of a typed address,
// and the system's name resolution, bounded in time where a caller must not wait on a slow
// resolver.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

// The system's generic socket address, which every system names alike.
struct sockaddr;

namespace velmor::net {

// An IPv4 or IPv6 address with a port, held as the system's own socket address: `storage` has
// the size and alignment of a sockaddr_storage (128 bytes on every system), `size` the bytes of
// it in use.
struct SocketAddress {
  static constexpr std::size_t capacity = 128;
  alignas(8) unsigned char storage[capacity]{};
  std::uint32_t size = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(storage); }
  // The address family (AF_INET or AF_INET6).
  int family() const;
  std::uint16_t port() const;
  // The address alone: "192.168.1.10", "::1".
  std::string host_text() const;
  // The address and the port: "192.168.1.10:502", "[::1]:502".
  std::string text() const;
  // The IPv4 address as 32 bits, the first octet highest; none for an IPv6 address.
  std::optional<std::uint32_t> ipv4() const;
  // Whether it is an address of this computer's loopback: 127.0.0.0/8 or ::1.
  bool is_loopback() const;
};

// The system's numbers for the two address families, for callers that include no system header.
extern const int kIpv4Family;
extern const int kIpv6Family;
// The resolver's flags `resolve` takes: an address to listen on (AI_PASSIVE), and a port that is
// a number, never a service name (AI_NUMERICSERV).
extern const int kResolvePassive;
extern const int kResolveNumericService;

// The IPv4 address `address` (32 bits, the first octet highest) at `port`.
SocketAddress ipv4_address(std::uint32_t address, std::uint16_t port);

// A socket address written as an IPv4 address, a colon and a port, or as an IPv6 address in
// square brackets, a colon and a port; none for any other text (host names included).
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// An IPv4 address in dotted form or an IPv6 address in its text form (no brackets), at `port`;
// none for any other text (host names included).
std::optional<SocketAddress> parse_ip_address(std::string_view text, std::uint16_t port);

// Where this computer reaches a listener bound at `bound`: that address, or 127.0.0.1 at the
// same port when it is bound to every address (0.0.0.0 or ::).
SocketAddress dial_address(const SocketAddress& bound);

// Splits "host:port" at its last colon, taking the square brackets off an IPv6 host; none
// without a colon.
struct HostPort {
  std::string host;
  std::string port;
};
std::optional<HostPort> split_host_port(std::string_view text);

// The stream addresses of `host` (a name or an address; null for every address of this
// computer with AI_PASSIVE) at `port` (decimal), as the resolver orders them. `flags` are added
// to the resolver's hints (AI_PASSIVE for a listener, AI_NUMERICHOST for addresses only). A
// failure's root is the resolver's text (the system's for a failure of the system).
Result<std::vector<SocketAddress>> resolve(const char* host, const char* port, int flags = 0);

// The same, bounded by `until`: an address is taken at once; a name is looked up on a thread of
// its own, which is left to finish by itself when the time runs out first. None then.
std::optional<Result<std::vector<SocketAddress>>> resolve_until(
    const std::string& host, const std::string& port, std::chrono::steady_clock::time_point until);

}  // namespace velmor::net
