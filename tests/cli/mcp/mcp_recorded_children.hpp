// The children an MCP tool test's tools start, recorded as they are run.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/mcp/mcp_tools.hpp"
#include "server/verb_children.hpp"

namespace velmor::cli::mcp_test {

using namespace std::chrono_literals;

inline const std::string kVelmor = VELMOR_BIN_DIR "/velmor";

// The children a test's tools start: each argument list, run by `program` (the built velmor
// unless a test names another).
struct RecordedChildren {
  std::vector<std::vector<std::string>> runs;
  std::vector<std::optional<std::string>> inputs;
  std::string program = kVelmor;
  server::ChildBudget budget = 60s;

  ToolChildren children() {
    return {[this](const std::filesystem::path& folder, const std::vector<std::string>& argv,
                   const std::optional<std::string>& input, server::ChildBudget within) {
              runs.push_back(argv);
              inputs.push_back(input);
              return server::run_verb_child(program, folder, argv, input, within);
            },
            budget};
  }
};

}  // namespace velmor::cli::mcp_test
