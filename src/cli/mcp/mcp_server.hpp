// The MCP server: JSON-RPC 2.0 messages answered one at a time for one inspections folder, over
// standard input and output or through the editor server's /mcp route. It keeps nothing from one
// message to the next.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cli/mcp/mcp_tools.hpp"

namespace velmor::cli {

// The compact answer to one message, without a line ending; none for a notification or a
// message that gets no answer.
std::optional<std::string> mcp_handle_message(std::string_view message,
                                              const std::filesystem::path& folder);
// The same with the tools' children run by `children`.
std::optional<std::string> mcp_handle_message(std::string_view message,
                                              const std::filesystem::path& folder,
                                              const ToolChildren& children);

// The result object of `initialize`.
nlohmann::json mcp_initialize(const nlohmann::json& params, const std::filesystem::path& folder);

// The text of an error answer.
std::string mcp_error_answer(const nlohmann::json& id, int code, std::string_view message);

// Reads one message a line from standard input and writes each answer as a line on standard
// output, until the input ends (exit code 0).
Result<int> serve_stdio(const std::filesystem::path& folder);

// serve_stdio on the descriptors `input` and `output` (which it leaves open).
Result<int> serve_lines(int input, int output, const std::filesystem::path& folder);

}  // namespace velmor::cli
