// `velmor target install <name> <host> --user <account>`: sets up a line PC from this desk in one
// go over SSH (copies this program there, registers and starts it as the agent's service, waits
// for it to answer and pairs with it), or upgrades the agent already there.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "deploy/wait_timing.hpp"

namespace velmor::cli {

// `words` are the arguments after `target install`; returns 0 once the machine is paired.
Result<int> target_install(const std::vector<std::string>& words, const WaitTiming& timing = {});

}  // namespace velmor::cli
