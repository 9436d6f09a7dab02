#include "server/serve_state.hpp"

#include <netinet/in.h>

namespace velmor::server {

bool is_loopback(const net::SocketAddress& address) {
  if (const std::optional<std::uint32_t> v4 = address.ipv4()) return (*v4 >> 24) == 127;
  if (address.family() != AF_INET6) return false;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
  return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
}

}  // namespace velmor::server
