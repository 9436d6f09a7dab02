// The ports and rules this program keeps in a line PC's firewall: how a port is written, and the
// names its rules carry, every one beginning with the product word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

// One port as the firewall sees it.
struct FirewallPort {
  std::uint16_t port = 0;
  bool udp = false;     // else tcp
  bool inbound = true;  // else outbound

  bool operator==(const FirewallPort&) const = default;
};

// One rule of this program's on a line PC.
struct FirewallRule {
  std::string name;
  std::optional<std::string> link;  // the PLC link the port was opened for
  FirewallPort port;
};

// The marker every rule of this program's carries.
inline constexpr std::string_view kFirewallProductWord = "Velmor";

// Reads "tcp/5000" or "udp/502" (protocol in any case, port 1 to 65535, one optional "+"); any
// other text is a Usage failure "'{text}' is not a port: write it as tcp/<port> or udp/<port>,
// such as tcp/5000".
Result<FirewallPort> parse_firewall_port(std::string_view text, bool inbound);

// "tcp" or "udp", and "in" or "out", as rule names and ufw write them.
std::string_view port_protocol(const FirewallPort& port);
std::string_view port_direction(const FirewallPort& port);

// "tcp/5000 in".
std::string port_text(const FirewallPort& port);

// "Velmor tcp/5000 in", or "Velmor press_plc tcp/502 in" for a link.
std::string firewall_rule_name(const FirewallPort& port, const std::optional<std::string>& link);

}  // namespace velmor
