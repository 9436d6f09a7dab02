// `velmor target trust|desks|forget-desk <target>`: the desks a line trusts, changed and shown on
// a folder target here, or on a machine by its agent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `sub` is "trust", "desks" or "forget-desk"; `words` the arguments after it.
Result<int> target_trust(std::string_view sub, std::vector<std::string> words);

}  // namespace velmor::cli
