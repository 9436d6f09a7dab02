#include "cli/node/node_report_text.hpp"

#include "node_builder/node_build.hpp"

namespace velmor::cli {

std::string built_line(std::string_view display, std::uint64_t bytes) {
  const std::uint64_t kilobytes = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
  return "built " + std::string(display) + "/" + std::string(node_builder::kBuiltModuleName) +
         " (" + std::to_string(kilobytes) + " KB)\n";
}

std::vector<std::string> command_lines(const std::vector<platform::ToolchainStep>& commands) {
  std::vector<std::string> lines;
  lines.reserve(commands.size());
  for (const platform::ToolchainStep& command : commands)
    lines.push_back(platform::shell_command_text(command));
  return lines;
}

}  // namespace velmor::cli
