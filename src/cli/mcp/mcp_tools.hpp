// The four tools the MCP server offers: the guide, a reading verb, an edit of an inspection's
// draft and a new inspection. Every tool but the guide runs this program's own command line as a
// child in the inspections folder and answers with its command line, exit code and output.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmor::cli {

// What one tool call answers: a text, and whether the call itself was wrong.
struct ToolOutcome {
  std::string text;
  bool is_error = false;
};

// How a host reads the guide through these tools rather than through a shell.
extern const std::string_view kMcpToolsNote;

// The tool descriptions `tools/list` answers with, in their fixed order.
nlohmann::json mcp_tools_list();

// A tool call: the refusal of a name that is none of the four tools, else the outcome.
using ToolCallAnswer = std::variant<std::string, ToolOutcome>;
ToolCallAnswer mcp_verb_tool(std::string_view name, const nlohmann::json& arguments,
                             const std::filesystem::path& folder);

// One child run of this program with `argv` in `folder`, `input` on its standard input.
ToolOutcome run_tool_verb(const std::filesystem::path& folder, const std::vector<std::string>& argv,
                          const std::optional<std::string>& input);

}  // namespace velmor::cli
