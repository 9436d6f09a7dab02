// Library resolution through cargo: the cargo command with the nodes' build folder, and the
// resolved libraries of a project read from `cargo metadata`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "node_builder/resolved_library.hpp"
#include "platform/child_process.hpp"

namespace velmor::node_builder {

// The platform every node is built for, and so the one its libraries are resolved for.
inline constexpr std::string_view kNodeTarget = "wasm32-unknown-unknown";

// A command that starts cargo (as cargo_path finds it) with no arguments yet. When the project
// folder has a parent, CARGO_TARGET_DIR is that parent's `.target`: for a node, the build folder
// inside its `nodes` folder that node builds use too. No working folder is set.
platform::ChildSpec cargo_command(const std::filesystem::path& project_folder);

// Runs `cargo metadata` for the project of `manifest` (resolved for the nodes' platform, with
// "--locked" when `locked`, then `extra_args`) and gives its libraries sorted by name, then
// version. Fails when cargo cannot be started ("running cargo"), with cargo's condensed error
// output alone when it ends with a failure, and under "reading what cargo said about the
// libraries" when its answer is not JSON; any other oddity of the answer gives fewer records.
Result<std::vector<ResolvedLibrary>> read_cargo_metadata(const std::filesystem::path& manifest,
                                                         const std::vector<std::string>& extra_args,
                                                         bool locked);

// The folder of library sources VELMOR_LIBRARY_SOURCE names, when it is set and not empty.
std::optional<std::filesystem::path> library_source_folder();

// The arguments that make every registry package come from the folder VELMOR_LIBRARY_SOURCE
// names (source_replacement_args), or none when it is unset or empty.
std::vector<std::string> library_source_args();

}  // namespace velmor::node_builder
