// The four tools the MCP server offers: the guide, a reading verb, an edit of an inspection's
// draft and a new inspection. Every tool but the guide runs this program's own command line as a
// child in the inspections folder and answers with its command line, exit code and output.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/verb_children.hpp"

namespace velmor::cli {

// What one tool call answers: a text, and whether the call itself was wrong.
struct ToolOutcome {
  std::string text;
  bool is_error = false;
};

// The time one child run of a tool may take, ten minutes and two seconds.
inline constexpr std::chrono::seconds kToolBudget{602};

// What runs the tools' children: the editor server's runner under the tools' budget (the runner's
// grace on top), or a stand-in and a shorter budget.
struct ToolChildren {
  server::VerbChildRunner run = server::serve_run_child;
  server::ChildBudget budget = kToolBudget + server::kBudgetGrace;
};

// How a host reads the guide through these tools rather than through a shell.
extern const std::string_view kMcpToolsNote;

// The tool descriptions `tools/list` answers with, in their fixed order.
nlohmann::json mcp_tools_list();

// A tool call: the refusal of a name that is none of the four tools, else the outcome.
using ToolCallAnswer = std::variant<std::string, ToolOutcome>;
ToolCallAnswer mcp_verb_tool(std::string_view name, const nlohmann::json& arguments,
                             const std::filesystem::path& folder);
ToolCallAnswer mcp_verb_tool(std::string_view name, const nlohmann::json& arguments,
                             const std::filesystem::path& folder, const ToolChildren& children);

// One child run of this program with `argv` in `folder`, `input` on its standard input.
ToolOutcome run_tool_verb(const std::filesystem::path& folder, const std::vector<std::string>& argv,
                          const std::optional<std::string>& input);
ToolOutcome run_tool_verb(const std::filesystem::path& folder, const std::vector<std::string>& argv,
                          const std::optional<std::string>& input, const ToolChildren& children);

}  // namespace velmor::cli
