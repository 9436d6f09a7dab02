// The node build that a change of a node's libraries is tried with, and its JSON form.
#pragma once

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "node_builder/build_outcome.hpp"

namespace velmor::cli {

// Whether the toolchain can build nodes; the problem and its fix when it cannot.
std::optional<node_builder::ToolchainProblem> library_toolchain_check();

// Builds the node as `node build` does, printing nothing.
Result<node_builder::BuildOutcome> library_trial_build(const std::filesystem::path& node_folder);

// The outcome as `node build --json` shows it, and one diagnostic in that form.
nlohmann::json library_build_json(const node_builder::BuildOutcome& outcome);
nlohmann::json library_diagnostic_json(const node_builder::BuildDiagnostic& diagnostic);

}  // namespace velmor::cli
