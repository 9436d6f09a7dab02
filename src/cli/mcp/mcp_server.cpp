// Stand-in until the server lands.
#include "cli/mcp/mcp_server.hpp"

#include "cli/shell/not_built.hpp"

namespace velmor::cli {

std::optional<std::string> mcp_handle_message(std::string_view, const std::filesystem::path&) {
  return std::nullopt;
}

nlohmann::json mcp_initialize(const nlohmann::json&, const std::filesystem::path&) {
  return nlohmann::json::object();
}

std::string mcp_error_answer(const nlohmann::json&, int, std::string_view) {
  return {};
}

Result<int> serve_stdio(const std::filesystem::path&) {
  return pending::not_built("mcp");
}

}  // namespace velmor::cli
