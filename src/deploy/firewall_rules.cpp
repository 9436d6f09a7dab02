#include "deploy/firewall_rules.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "base/error.hpp"
#include "base/number_text.hpp"
#include "base/text.hpp"

namespace velmor {

Result<FirewallPort> parse_firewall_port(std::string_view text, bool inbound) {
  const auto refusal = [&] {
    return Error(fmt::format("'{}' is not a port: write it as tcp/<port> or udp/<port>, such as "
                             "tcp/5000",
                             text),
                 ErrorKind::Usage);
  };
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return refusal();
  const std::string protocol = ascii_lower(text.substr(0, slash));
  if (protocol != "tcp" && protocol != "udp") return refusal();
  const std::optional<std::uint64_t> number =
      parse_unsigned_decimal(text.substr(slash + 1), UINT16_MAX);
  if (!number || *number == 0) return refusal();
  return FirewallPort{static_cast<std::uint16_t>(*number), protocol == "udp", inbound};
}

std::string_view port_protocol(const FirewallPort& port) {
  return port.udp ? "udp" : "tcp";
}

std::string_view port_direction(const FirewallPort& port) {
  return port.inbound ? "in" : "out";
}

std::string port_text(const FirewallPort& port) {
  return fmt::format("{}/{} {}", port_protocol(port), port.port, port_direction(port));
}

std::string firewall_rule_name(const FirewallPort& port, const std::optional<std::string>& link) {
  if (link) return fmt::format("{} {} {}", kFirewallProductWord, *link, port_text(port));
  return fmt::format("{} {}", kFirewallProductWord, port_text(port));
}

}  // namespace velmor
