// Opening, closing and listing ports of this program's in a line PC's firewall, once signed in:
// through netsh and PowerShell on Windows, through ufw on Linux. Only the port, its protocol and
// direction, a checked link name and rule names built from these reach a command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/secret_text.hpp"
#include "deploy/firewall_rules.hpp"
#include "deploy/remote_machine.hpp"

namespace velmor {

// What to do to the firewall. `link` is used by allow only and must already be a checked name.
struct FirewallAction {
  enum class Verb { Allow, Remove, List };
  Verb verb = Verb::List;
  FirewallPort port;
  std::optional<std::string> link;
};

// What a run did: the sentence to say, the rules it concerned (added, removed or listed), and
// the system the line PC runs.
struct FirewallOutcome {
  std::string said;
  std::vector<FirewallRule> rules;
  bool windows = false;
};

// The Windows road; `target` is the target as typed, for the sentences only. Changing the
// firewall needs an administrator, which `net session` tells.
Result<FirewallOutcome> windows_firewall(RemoteMachine& machine, std::string_view target,
                                         const FirewallAction& action);

// The Linux road, through ufw alone; `password` is what sudo takes when it asks for one.
Result<FirewallOutcome> linux_firewall(RemoteMachine& machine, std::string_view target,
                                       const FirewallAction& action,
                                       const std::optional<SecretText>& password);

// Asks the machine which system it runs and takes that system's road.
Result<FirewallOutcome> change_firewall(RemoteMachine& machine, std::string_view target,
                                        const FirewallAction& action,
                                        const std::optional<SecretText>& password);

}  // namespace velmor
