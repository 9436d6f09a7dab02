// Building one plug-in node's folder into the `node.wasm` the host runs: its bindings and the SDK
// written first, the toolchain and the node's libraries checked, cargo run for WebAssembly, and
// the module stamped with the fingerprint of the source it came from.
#pragma once

#include <filesystem>

#include "base/result.hpp"
#include "node_builder/build_outcome.hpp"

namespace velmor::node_builder {

// The file a build writes into the node folder.
inline constexpr std::string_view kBuiltModuleName = "node.wasm";

// Builds the node in `node_folder` (a folder that holds a node.toml). A missing toolchain, code
// that does not compile and cargo's own failures are outcomes; the failures that stop a build
// (an unreadable or invalid node.toml, files that cannot be written, a library refusal, a cargo
// that cannot be started) are errors. node.wasm changes only when the build succeeds, and is
// replaced whole through a temporary file, so no reader ever sees half a module.
Result<BuildOutcome> node_build(const std::filesystem::path& node_folder);

}  // namespace velmor::node_builder
