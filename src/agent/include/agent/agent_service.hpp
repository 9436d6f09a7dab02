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

namespace velmor {

inline constexpr std::uint16_t kAgentPort = 7374;
// Connections served at once; a connection beyond them waits in the listener's queue.
inline constexpr std::size_t kAgentMaxConnections = 64;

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
