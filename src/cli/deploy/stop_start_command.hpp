// `velmor stop <target>` and `velmor start <target>`: a paired machine's line stopped so that it
// stays stopped, or run again, through its agent; on a folder of this computer, a stop through the
// folder's stopped marker, and a start that says where the line is started from instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `verb` is "stop" or "start".
Result<int> stop_start_command(std::vector<std::string> words, std::string_view verb);

}  // namespace velmor::cli
