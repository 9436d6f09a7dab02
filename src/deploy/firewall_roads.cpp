#include "deploy/firewall_roads.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "base/error.hpp"
#include "deploy/remote_checks.hpp"
#include "deploy/ufw_firewall.hpp"
#include "deploy/windows_firewall.hpp"

namespace velmor {

namespace {

using Verb = FirewallAction::Verb;

std::string count_sentence(std::string_view target, std::size_t count) {
  if (count == 0) return fmt::format("{} has no Velmor firewall rules", target);
  if (count == 1) return fmt::format("{} has one Velmor firewall rule", target);
  return fmt::format("{} has {} Velmor firewall rules", target, count);
}

std::string removal_sentence(std::string_view target, const FirewallPort& port,
                             std::size_t removed) {
  if (removed == 0) {
    return fmt::format("{} has no Velmor rule for {}, so there was nothing to remove", target,
                       port_text(port));
  }
  return fmt::format("{} no longer lets {} through", target, port_text(port));
}

// The rules for the port, protocol and direction asked for, whatever link they were opened for.
std::vector<FirewallRule> rules_for(const std::vector<FirewallRule>& rules,
                                    const FirewallPort& port) {
  std::vector<FirewallRule> kept;
  std::copy_if(rules.begin(), rules.end(), std::back_inserter(kept),
               [&](const FirewallRule& rule) { return rule.port == port; });
  return kept;
}

Error no_ufw(const FirewallPort& port) {
  return Error(fmt::format(
      "this machine runs Linux without ufw, and Velmor opens ports only through ufw: a rule in "
      "the wrong firewall opens nothing. With firewalld: sudo firewall-cmd --permanent "
      "--add-port={}/{} && sudo firewall-cmd --reload. With nftables, add the port to the input "
      "chain of /etc/nftables.conf. Or install ufw (sudo apt install ufw) and run this again.",
      port.port, port_protocol(port)));
}

}  // namespace

Result<FirewallOutcome> windows_firewall(RemoteMachine& machine, std::string_view target,
                                         const FirewallAction& action) {
  FirewallOutcome outcome;
  outcome.windows = true;
  if (action.verb != Verb::List) {
    VELMOR_TRY_ASSIGN(const CommandOutput admin, machine.run("net session", std::nullopt));
    if (admin.code != 0) {
      return Error(fmt::format(
          "this account is not an administrator on {}, and changing its firewall needs one. Sign "
          "in with an administrator's account (`--user`).",
          target));
    }
  }
  if (action.verb == Verb::Allow) {
    FirewallRule rule{firewall_rule_name(action.port, action.link), action.link, action.port};
    VELMOR_CHECK(open_windows_port(machine, rule.name, rule.port, "adding the firewall rule"));
    outcome.said =
        fmt::format("{} lets {} through: rule \"{}\"", target, port_text(rule.port), rule.name);
    outcome.rules.push_back(std::move(rule));
    return outcome;
  }
  VELMOR_TRY_ASSIGN(std::vector<FirewallRule> listed, list_windows_rules(machine));
  if (action.verb == Verb::List) {
    outcome.said = count_sentence(target, listed.size());
    outcome.rules = std::move(listed);
    return outcome;
  }
  outcome.rules = rules_for(listed, action.port);
  for (const FirewallRule& rule : outcome.rules) {
    VELMOR_CHECK(delete_windows_rule(machine, rule.name));
  }
  outcome.said = removal_sentence(target, action.port, outcome.rules.size());
  return outcome;
}

Result<FirewallOutcome> linux_firewall(RemoteMachine& machine, std::string_view target,
                                       const FirewallAction& action,
                                       const std::optional<SecretText>& password) {
  FirewallOutcome outcome;
  VELMOR_TRY_ASSIGN(const bool installed, ufw_installed(machine));
  if (!installed) {
    if (action.verb != Verb::List) return no_ufw(action.port);
    outcome.said = fmt::format("{} has no ufw, so it holds no Velmor rule", target);
    return outcome;
  }
  VELMOR_TRY_ASSIGN(
      const SudoMode sudo,
      check_sudo(machine, password, action.verb == Verb::List ? "List" : "Open the port"));
  if (action.verb == Verb::List) {
    VELMOR_TRY_ASSIGN(UfwRules read, read_ufw_rules(machine, sudo));
    outcome.said = count_sentence(target, read.rules.size());
    outcome.rules = std::move(read.rules);
    return outcome;
  }
  const std::string spec = fmt::format("{} {}/{}", port_direction(action.port), action.port.port,
                                       port_protocol(action.port));
  if (action.verb == Verb::Remove) {
    VELMOR_TRY_ASSIGN(const UfwRules read, read_ufw_rules(machine, sudo));
    outcome.rules = rules_for(read.rules, action.port);
    if (!outcome.rules.empty()) {
      VELMOR_CHECK(run_checked(machine, fmt::format("{}ufw delete allow {}", sudo.prefix, spec),
                               sudo_input(sudo), "removing the ufw rule"));
    }
    outcome.said = removal_sentence(target, action.port, outcome.rules.size());
    return outcome;
  }
  const std::string comment = action.link ? fmt::format("{} {}", kFirewallProductWord, *action.link)
                                          : std::string(kFirewallProductWord);
  VELMOR_CHECK(run_checked(machine,
                           fmt::format("{}ufw allow {} comment '{}'", sudo.prefix, spec, comment),
                           sudo_input(sudo), "adding the ufw rule"));
  VELMOR_TRY_ASSIGN(const UfwRules after, read_ufw_rules(machine, sudo));
  outcome.said = fmt::format("{} lets {} through ufw", target, port_text(action.port));
  if (!after.active) outcome.said += ", and ufw is off there, so nothing was blocked before either";
  outcome.rules.push_back(
      FirewallRule{firewall_rule_name(action.port, action.link), action.link, action.port});
  return outcome;
}

Result<FirewallOutcome> change_firewall(RemoteMachine& machine, std::string_view target,
                                        const FirewallAction& action,
                                        const std::optional<SecretText>& password) {
  VELMOR_TRY_ASSIGN(const TargetSystem system, detect_os(machine));
  if (system.windows) return windows_firewall(machine, target, action);
  return linux_firewall(machine, target, action, password);
}

}  // namespace velmor
