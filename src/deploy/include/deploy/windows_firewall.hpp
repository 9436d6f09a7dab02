// Letting one port through the firewall of a Windows line PC, under a rule of this program's.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "deploy/remote_machine.hpp"

namespace velmor {

// One port as the firewall sees it.
struct FirewallPort {
  std::uint16_t port = 0;
  bool udp = false;     // else tcp
  bool inbound = true;  // else outbound
};

// The agent's own rule, which lets its port in.
inline constexpr std::string_view kAgentFirewallRule = "Velmor agent";

// Replaces the rule `name` with one that lets `port` through: any rule of that name is deleted
// first (its answer ignored), then the new one is added through run_checked with `what`, so
// allowing the same port twice leaves one rule.
Status open_windows_port(RemoteMachine& machine, std::string_view name, const FirewallPort& port,
                         std::string_view what);

}  // namespace velmor
