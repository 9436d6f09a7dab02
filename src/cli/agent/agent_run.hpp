// The agent's service as the command starts it: its options read, then the service run.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `--line`/`--hmi` <target>, `--port` <n>, `--bind` <address>; returns only when the start-up
// fails.
Result<int> agent_run(std::vector<std::string> words);

}  // namespace velmor::cli
