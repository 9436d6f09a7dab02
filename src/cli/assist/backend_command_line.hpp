// The argument list an assistant is started with for one turn, after its program's path.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/assist/assist_types.hpp"

namespace velmor::cli {

// The options of one turn that reach the assistant's command line, as typed.
struct AssistOptions {
  std::optional<std::string> resume;
  std::optional<std::string> model;
  std::optional<std::string> effort;        // one of low, medium, high, xhigh, max
  std::optional<std::string> max_turns;     // passed as typed
  std::optional<std::string> image_path;    // Codex only
  std::optional<std::string> hook_command;  // `"<program>" assist --gate`
  bool fast = false;
  bool restricted = false;
  bool allow_pixels = false;
  bool with_mcp = false;
};

// The argument list, or the usage error of an option the back end cannot honour.
Result<std::vector<std::string>> backend_command_line(AssistBackend backend,
                                                      const AssistOptions& options);

// This program's own path, backslashes as slashes, in double quotes, then " assist --gate"; none
// when the program's path cannot be found.
std::optional<std::string> gate_hook_command();

}  // namespace velmor::cli
