// `velmor agent`: the line PC's agent and the few things an administrator does at the machine
// itself: list and forget paired machines, open a pairing code.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The words after `agent`: `--home` and `--service` taken out first, then `ls`, `code`,
// `forget`, `hmi-url` and `install`; any other words run the service itself.
Result<int> agent_command(std::vector<std::string> words);

}  // namespace velmor::cli
