// What a node build gives back: whether it built, the compiler's messages, what cargo said, and
// a toolchain problem that kept it from starting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmor::node_builder {

// One compiler message of level "error" or "warning". The place in the source comes from the
// message's primary span; a message without one has no line, column, file or label.
struct BuildDiagnostic {
  std::optional<std::uint64_t> line;
  std::optional<std::uint64_t> column;
  std::string level;
  std::string message;              // the compiler's short message
  std::string rendered;             // the whole message as the compiler prints it
  std::optional<std::string> file;  // with `/` between folders
  std::optional<std::string> label;
  // "{name} {version}" of the registry library the message is about; none for the node's code.
  std::optional<std::string> library;
};

// The toolchain cannot build nodes: what is wrong and how to put it right.
struct ToolchainProblem {
  std::string problem;
  std::string fix;
};

struct BuildOutcome {
  bool built = false;
  std::uint64_t bytes = 0;                   // the size of node.wasm as written, when built
  std::vector<BuildDiagnostic> diagnostics;  // in the order cargo gave them
  std::string cargo_output;                  // cargo's error output, as text
  // When set, cargo did not run: nothing else of the outcome says anything.
  std::optional<ToolchainProblem> toolchain;
};

}  // namespace velmor::node_builder
