// `velmor assist --print-command`: the assistant's command line that a turn would start, printed
// instead of run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/assist/assist_types.hpp"

namespace velmor::cli {

struct PrintedCommand {
  AssistBackend backend = AssistBackend::claude;
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path folder;  // the inspection folder the assistant would work in
  std::optional<std::filesystem::path> pipeline;
  bool wrote_briefing = false;  // whether this run created or rewrote a briefing file
};

// Without `json`, two lines: the program and its arguments joined by spaces, then "in " and the
// folder. With `json`, the "command" event as one line.
std::string print_command_text(const PrintedCommand& command, bool json);

}  // namespace velmor::cli
