// Lines the node reports print.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolchain.hpp"

namespace velmor::cli {

// "built {display}/node.wasm ({} KB)" and a line end, the size in kilobytes of 1024 bytes rounded
// up.
std::string built_line(std::string_view display, std::uint64_t bytes);

// Each command as one line of text (shell_command_text), in order.
std::vector<std::string> command_lines(const std::vector<platform::ToolchainStep>& commands);

}  // namespace velmor::cli
