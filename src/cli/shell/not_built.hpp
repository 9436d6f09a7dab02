// Stand-ins for the commands this build does not have yet. Each refuses with an Unavailable
// failure naming the command; the dispatcher's table points at them until the real handler
// lands, with the same shape the real handler will have.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli::pending {

// "`velmor {}` is not in this build yet.", as an Unavailable failure (exit 69).
Error not_built(std::string_view command);

}  // namespace velmor::cli::pending
