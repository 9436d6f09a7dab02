#include "deploy/ufw_firewall.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/text.hpp"

namespace velmor {

namespace {

// The rule one line of `ufw status` shows, when it is one of this program's.
std::optional<FirewallRule> ufw_rule_of(std::string_view line) {
  const std::size_t hash = line.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  const std::string_view comment = trim_ascii_space(line.substr(hash + 1));
  const std::vector<std::string_view> words = split_ascii_space(line);
  if (words.empty()) return std::nullopt;
  const std::size_t slash = words[0].find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view number = words[0].substr(0, slash);
  const std::string_view protocol = words[0].substr(slash + 1);
  const bool inbound = line.find("ALLOW OUT") == std::string_view::npos;
  std::string written(protocol);
  written += '/';
  written += number;
  Result<FirewallPort> port = parse_firewall_port(written, inbound);
  if (!port.ok() || !comment.starts_with(kFirewallProductWord)) return std::nullopt;
  const std::string_view link = trim_ascii_space(comment.substr(kFirewallProductWord.size()));
  FirewallRule rule{"", std::nullopt, *port};
  if (!link.empty()) rule.link = std::string(link);
  rule.name = firewall_rule_name(rule.port, rule.link);
  return rule;
}

}  // namespace

Result<bool> ufw_installed(RemoteMachine& machine) {
  VELMOR_TRY_ASSIGN(const CommandOutput found, machine.run("command -v ufw", std::nullopt));
  if (found.code == 0) return true;
  VELMOR_TRY_ASSIGN(const CommandOutput usual, machine.run("test -x /usr/sbin/ufw", std::nullopt));
  return usual.code == 0;
}

std::optional<std::string_view> sudo_input(const SudoMode& sudo) {
  if (!sudo.input) return std::nullopt;
  return sudo.input->view();
}

Result<UfwRules> read_ufw_rules(RemoteMachine& machine, const SudoMode& sudo) {
  VELMOR_TRY_ASSIGN(
      const CommandOutput status,
      run_checked(machine, sudo.prefix + "ufw status", sudo_input(sudo), "reading ufw's rules"));
  UfwRules read;
  read.active = status.standard_output.find("inactive") == std::string::npos;
  for (const std::string_view line : split_text(status.standard_output, '\n')) {
    std::optional<FirewallRule> rule = ufw_rule_of(line);
    if (!rule) continue;
    const bool seen =
        std::any_of(read.rules.begin(), read.rules.end(),
                    [&](const FirewallRule& kept) { return kept.port == rule->port; });
    if (!seen) read.rules.push_back(std::move(*rule));
  }
  return read;
}

}  // namespace velmor
