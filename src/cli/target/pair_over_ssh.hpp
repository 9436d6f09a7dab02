// `velmor target pair <name> <host>[:port] --user <account>`: signs in to the machine over SSH as
// its administrator, checks that the agent's service is there, has the agent open a pairing code,
// and pairs this desk with it through the agent's own HTTPS interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/secret_text.hpp"
#include "cli/target/stage_events.hpp"
#include "deploy/remote_machine.hpp"

namespace velmor::cli {

// `address` is the host as typed, with the agent's port after a colon when it has its own;
// `ssh_port` the port SSH answers on. Returns 0 once paired, or the failure.
// Steps detect, admin and code on the signed-in machine: what system it runs, that the account
// may administer it (sudo with `sudo_password` on Linux), that the agent's service is registered
// there, and a fresh pairing code from that agent.
Result<std::string> pairing_code_from(RemoteMachine& machine, const StageEvents& events,
                                      const std::optional<SecretText>& sudo_password);

Result<int> pair_over_ssh(std::string_view name, std::string_view address, std::string_view user,
                          std::uint16_t ssh_port, bool password_stdin, bool json);

}  // namespace velmor::cli
