// The agent's service: the listener first (so a port in use fails before anything is made), then
// the state folder and its scratch folder, the certificate and its TLS configuration, the line
// folder and the line's supervisor, the banner, and connections accepted for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/address.hpp"
#include "net/threaded_accept.hpp"

namespace velmor {

inline constexpr std::uint16_t kAgentPort = 7374;
// Connections of paired machines and screens served at once, and connections not yet trusted
// (still in their handshake or head, or on a route open to strangers) held at once: a stranger
// past them puts out another, the stalest of those that sent a fragment of a handshake first: a
// connection whose first bytes are a whole TLS record goes after them.
inline constexpr net::PlaceLimits kAgentPlaces{
    .trusted = 64, .strangers = 64, .whole_start = net::whole_tls_record};

struct AgentServiceOptions {
  net::SocketAddress address;  // where to listen, with the port
  std::string bind;            // the address as typed, for the failure to listen
  std::optional<std::filesystem::path>
      line;  // the line's folder; the default line folder when none
};

// Where each line of the banner goes, as it is made.
using BannerLine = std::function<void(std::string_view line)>;

// Runs the agent. It returns only when the start-up fails; paired.toml that cannot be read stops
// it after the first four lines of the banner.
Status agent_service(const AgentServiceOptions& options, const BannerLine& print);

}  // namespace velmor
