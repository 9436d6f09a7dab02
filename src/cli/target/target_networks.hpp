// `velmor target networks [--json]`: this computer's IPv4 networks, wired ones first, by the
// names `target scan --on` takes.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The words after `networks`. Exit 0 whatever is found.
Result<int> target_networks(const std::vector<std::string>& words);

}  // namespace velmor::cli
