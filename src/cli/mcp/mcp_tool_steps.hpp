// The pieces the four MCP tools share: their verb lists, reading an argument list, keeping paths
// inside the inspections folder, and the three tools that run children.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/mcp/mcp_tools.hpp"

namespace velmor::cli {

// The first words the reading tool runs, in the order the tool's description names them.
inline constexpr std::array<std::string_view, 19> kReadingVerbs{
    "types",      "describe", "audit",    "validate", "explain",   "ports", "graph",
    "trace",      "show",     "locate",   "results",  "pipelines", "diff",  "check",
    "expression", "outputs",  "comments", "draft",    "run"};

// The verbs the edit tool runs, in the order its schema lists them.
inline constexpr std::array<std::string_view, 13> kEditingVerbs{
    "add",     "set",    "unset", "connect", "disconnect", "rename", "rm",
    "disable", "enable", "fmt",   "outputs", "comments",   "source"};

// `words` joined by ", ".
template <std::size_t N>
std::string joined_verbs(const std::array<std::string_view, N>& words) {
  std::string text;
  for (const std::string_view word : words) {
    if (!text.empty()) text += ", ";
    text += word;
  }
  return text;
}

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& words) {
  for (const std::string_view known : words) {
    if (word == known) return true;
  }
  return false;
}

// The `args` list of a tool call: its entries, or the refusal of a value that is not a list of
// texts. A missing list is refused too; the caller decides whether it may be missing.
std::variant<std::vector<std::string>, ToolOutcome> string_list_arg(const nlohmann::json* args);

// A refusal: the text, with the error flag set.
ToolOutcome refused(std::string text);

// "{given} is outside {folder}, the folder this server was started for."
ToolOutcome outside_refusal(std::string_view given, const std::filesystem::path& folder);

// The real path of `path` (links followed), or none when it cannot be had.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

ToolOutcome reading_tool(const nlohmann::json& arguments, const std::filesystem::path& folder,
                         const ToolChildren& children);
ToolOutcome edit_tool(const nlohmann::json& arguments, const std::filesystem::path& folder,
                      const ToolChildren& children);
ToolOutcome new_tool(const nlohmann::json& arguments, const std::filesystem::path& folder,
                     const ToolChildren& children);

// The member `key` of `arguments`, or null when it is missing or `arguments` is no object.
const nlohmann::json* tool_argument(const nlohmann::json& arguments, std::string_view key);

}  // namespace velmor::cli
