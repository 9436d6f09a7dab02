// `velmor describe --bundle`: one Markdown briefing of an inspection for a chat with no tools.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// Every word after `describe`, `--bundle` among them.
Result<int> describe_bundle(std::vector<std::string> words);

}  // namespace velmor::cli
