// What a node build gives back: whether it built, the compiler's messages, what cargo said, and
// a toolchain problem that kept it from starting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmor::node_builder {

// One compiler message of level "error" or "warning".
struct BuildDiagnostic {
  std::string level;
  std::string message;  // the compiler's short message
  std::string rendered;
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::string label;
  // "{name} {version}" of the registry library the message is about; none for the node's code.
  std::optional<std::string> package;
};

// The toolchain cannot build nodes: what is wrong and how to put it right.
struct ToolchainProblem {
  std::string problem;
  std::string fix;
};

struct BuildOutcome {
  bool built = false;
  std::vector<BuildDiagnostic> diagnostics;  // in the order cargo gave them
  std::string cargo_output;                  // cargo's error output, as text
  std::optional<ToolchainProblem> toolchain_problem;
};

}  // namespace velmor::node_builder
