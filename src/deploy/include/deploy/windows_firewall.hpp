// The rules of this program's in the firewall of a Windows line PC: letting one port through
// under a rule name, and reading back the rules whose display name carries the product word.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "deploy/firewall_rules.hpp"
#include "deploy/remote_machine.hpp"

namespace velmor {

// The agent's own rule, which lets its port in. It names no port, so it is never listed.
inline constexpr std::string_view kAgentFirewallRule = "Velmor agent";

// Replaces the rule `name` with one that lets `port` through: any rule of that name is deleted
// first (its answer ignored), then the new one is added through run_checked with `what`, so
// allowing the same port twice leaves one rule.
Status open_windows_port(RemoteMachine& machine, std::string_view name, const FirewallPort& port,
                         std::string_view what);

// Deletes the rule `name` through run_checked ("removing the firewall rule").
Status delete_windows_rule(RemoteMachine& machine, std::string_view name);

// The rule one line of the listing names: "Velmor [link ]tcp/5000 in"; none for any other line,
// "Velmor agent" among them.
std::optional<FirewallRule> parse_windows_rule_name(std::string_view line);

// The rules of this program's, in the order PowerShell lists them.
Result<std::vector<FirewallRule>> list_windows_rules(RemoteMachine& machine);

}  // namespace velmor
