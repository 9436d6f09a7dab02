// `velmor mcp`: the MCP server over standard input and output, the settings that known MCP
// hosts start it with, and the authoring guide written as a skill folder.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> mcp_command(std::vector<std::string> words);

}  // namespace velmor::cli
