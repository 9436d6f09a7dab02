// `velmor target pair <name> <host>[:port] --user <account>`: signs in to the machine over SSH as
// its administrator, checks that the agent's service is there, has the agent open a pairing code,
// and pairs this desk with it through the agent's own HTTPS interface.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.hpp"

namespace velmor::cli {

// `address` is the host as typed, with the agent's port after a colon when it has its own;
// `ssh_port` the port SSH answers on. Returns 0 once paired, or the failure.
Result<int> pair_over_ssh(std::string_view name, std::string_view address, std::string_view user,
                          std::uint16_t ssh_port, bool password_stdin, bool json);

}  // namespace velmor::cli
