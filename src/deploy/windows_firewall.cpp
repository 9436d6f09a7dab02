#include "deploy/windows_firewall.hpp"

#include <fmt/format.h>

#include "deploy/remote_checks.hpp"

namespace velmor {

Status open_windows_port(RemoteMachine& machine, std::string_view name, const FirewallPort& port,
                         std::string_view what) {
  VELMOR_CHECK(machine.run(fmt::format("netsh advfirewall firewall delete rule name=\"{}\"", name),
                           std::nullopt));
  const std::string add = fmt::format(
      "netsh advfirewall firewall add rule name=\"{}\" dir={} action=allow protocol={} {}={}", name,
      port.inbound ? "in" : "out", port.udp ? "UDP" : "TCP",
      port.inbound ? "localport" : "remoteport", port.port);
  VELMOR_CHECK(run_checked(machine, add, std::nullopt, what));
  return ok();
}

}  // namespace velmor
