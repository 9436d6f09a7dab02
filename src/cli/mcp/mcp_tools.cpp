// Stand-in until the tools land.
#include "cli/mcp/mcp_tools.hpp"

namespace velmor::cli {

const std::string_view kMcpToolsNote = "";

nlohmann::json mcp_tools_list() {
  return nlohmann::json::array();
}

ToolCallAnswer mcp_verb_tool(std::string_view name, const nlohmann::json&,
                             const std::filesystem::path&) {
  return "there is no tool `" + std::string(name) + "`.";
}

ToolOutcome run_tool_verb(const std::filesystem::path&, const std::vector<std::string>&,
                          const std::optional<std::string>&) {
  return {"", true};
}

}  // namespace velmor::cli
