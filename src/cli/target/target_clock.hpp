// `velmor target clock <target> [--set] [--json]`: how far a line PC's clock is from this
// computer's, and with `--set` setting it to this computer's time through its agent.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The words after `clock`. Exit 0, also for a clock that is off; failures as errors.
Result<int> target_clock(const std::vector<std::string>& words);

}  // namespace velmor::cli
