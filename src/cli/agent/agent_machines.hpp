// The agent's subcommands for the machines paired with it and for pairing new ones, run at the
// line PC itself (or by a desk over SSH).
#pragma once

#include <string_view>

#include "base/result.hpp"

namespace velmor::cli {

// `agent ls`: each paired machine in name order, a tab, "paired " and the UTC date it paired.
Result<int> agent_ls();

// `agent code`: opens a pairing code bound to the agent's certificate and prints it.
Result<int> agent_code();

// `agent forget <name>`: removes the machine, so its token stops working, and prints its name.
Result<int> agent_forget(std::string_view name);

}  // namespace velmor::cli
