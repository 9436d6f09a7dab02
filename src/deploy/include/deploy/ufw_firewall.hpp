// The rules of this program's in ufw on a Linux line PC: whether ufw is there, and the rules
// `ufw status` shows with a comment beginning with the product word.
#pragma once

#include <vector>

#include "base/result.hpp"
#include "deploy/firewall_rules.hpp"
#include "deploy/remote_checks.hpp"
#include "deploy/remote_machine.hpp"

namespace velmor {

// What `ufw status` showed.
struct UfwRules {
  bool active = false;
  std::vector<FirewallRule> rules;  // in the order shown, each port and direction once
};

// Whether `command -v ufw` or `test -x /usr/sbin/ufw` finds ufw; both run without sudo.
Result<bool> ufw_installed(RemoteMachine& machine);

// Runs `{prefix}ufw status` through run_checked ("reading ufw's rules") and reads it: ufw is
// active unless the output says "inactive"; a line is a rule of this program's when its comment
// begins with the product word and its first word is a single port, "502/tcp". The IPv6 line of
// a rule repeats its IPv4 line and is skipped.
Result<UfwRules> read_ufw_rules(RemoteMachine& machine, const SudoMode& sudo);

// The standard input that `sudo` takes for each privileged command.
std::optional<std::string_view> sudo_input(const SudoMode& sudo);

}  // namespace velmor
