// Whether an address speaks SSH, and with which host key, without signing in.
#include <chrono>
#include <string>

#include "deploy/ssh_connection.hpp"
#include "deploy/ssh_session.hpp"

namespace velmor {
namespace {

using namespace std::chrono_literals;

constexpr auto kProbeLimit = 5s;

struct HostAndPort {
  std::string host;
  std::uint16_t port = 0;
};

// "192.168.1.20:22" or "[fe80::1]:22"; none without a port from 1 to 65535.
std::optional<HostAndPort> split_address(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == address.size()) return std::nullopt;
  unsigned long port = 0;
  for (const char digit : address.substr(colon + 1)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned long>(digit - '0');
    if (port > 65535) return std::nullopt;
  }
  if (port == 0) return std::nullopt;
  std::string_view host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) return std::nullopt;
  return HostAndPort{std::string(host), static_cast<std::uint16_t>(port)};
}

}  // namespace

std::optional<std::string> probe_ssh(std::string_view address) {
  const auto deadline = std::chrono::steady_clock::now() + kProbeLimit;
  const std::optional<HostAndPort> where = split_address(address);
  if (!where) return std::nullopt;
  Result<SshSessionHandle> session = new_ssh_session(where->host, where->port);
  if (!session.ok()) return std::nullopt;
  if (handshake_by(session->get(), where->host, where->port, deadline).end != HandshakeEnd::Done) {
    return std::nullopt;
  }
  std::string seen = server_key_fingerprint(session->get());
  // Never signs in: the connection is dropped right after the key exchange.
  ssh_silent_disconnect(session->get());
  if (seen.empty()) return std::nullopt;
  return seen;
}

}  // namespace velmor
