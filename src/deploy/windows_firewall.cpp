#include "deploy/windows_firewall.hpp"

#include <fmt/format.h>

#include <string>

#include "base/error.hpp"
#include "base/text.hpp"
#include "deploy/remote_checks.hpp"
#include "graph/node_id.hpp"

namespace velmor {

namespace {

constexpr std::string_view kListRules =
    "powershell -NoProfile -Command \"Get-NetFirewallRule -DisplayName 'Velmor *' -ErrorAction "
    "SilentlyContinue | Select-Object -ExpandProperty DisplayName\"";

std::string delete_rule_command(std::string_view name) {
  return fmt::format("netsh advfirewall firewall delete rule name=\"{}\"", name);
}

}  // namespace

Status open_windows_port(RemoteMachine& machine, std::string_view name, const FirewallPort& port,
                         std::string_view what) {
  VELMOR_CHECK(machine.run(delete_rule_command(name), std::nullopt));
  const std::string add = fmt::format(
      "netsh advfirewall firewall add rule name=\"{}\" dir={} action=allow protocol={} {}={}", name,
      port_direction(port), port.udp ? "UDP" : "TCP", port.inbound ? "localport" : "remoteport",
      port.port);
  VELMOR_CHECK(run_checked(machine, add, std::nullopt, what));
  return ok();
}

Status delete_windows_rule(RemoteMachine& machine, std::string_view name) {
  VELMOR_CHECK(
      run_checked(machine, delete_rule_command(name), std::nullopt, "removing the firewall rule"));
  return ok();
}

std::optional<FirewallRule> parse_windows_rule_name(std::string_view line) {
  const std::string_view name = trim_ascii_space(line);
  const std::string prefix = fmt::format("{} ", kFirewallProductWord);
  if (name.size() < prefix.size() || !name.starts_with(prefix)) return std::nullopt;
  const std::vector<std::string_view> words = split_text(name.substr(prefix.size()), ' ');
  if (words.size() < 2) return std::nullopt;
  const std::string_view direction = words.back();
  if (direction != "in" && direction != "out") return std::nullopt;
  Result<FirewallPort> port = parse_firewall_port(words[words.size() - 2], direction == "in");
  if (!port.ok()) return std::nullopt;
  FirewallRule rule{std::string(name), std::nullopt, *port};
  if (words.size() == 3) {
    if (!valid_node_id(words[0]).ok()) return std::nullopt;
    rule.link = std::string(words[0]);
  } else if (words.size() > 3) {
    return std::nullopt;
  }
  return rule;
}

Result<std::vector<FirewallRule>> list_windows_rules(RemoteMachine& machine) {
  VELMOR_TRY_ASSIGN(const CommandOutput listed, machine.run(kListRules, std::nullopt));
  if (listed.code != 0) {
    return Error(fmt::format("listing the firewall's rules failed {}", exit_words(listed)));
  }
  std::vector<FirewallRule> rules;
  for (const std::string_view line : split_text(listed.standard_output, '\n')) {
    if (std::optional<FirewallRule> rule = parse_windows_rule_name(line)) {
      rules.push_back(std::move(*rule));
    }
  }
  return rules;
}

}  // namespace velmor
