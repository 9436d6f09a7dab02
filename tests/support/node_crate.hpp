// Building a plug-in node crate in a test, the way a node is built: against the SDK as the
// program writes it, with Debian's cargo, offline, and never with the user's own toolchain.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/child_process.hpp"

namespace velmor::test {

// Builds the node crate in `crate_folder`, whose Cargo.toml names the SDK by the path
// `../.sdk/velmor-node-sdk`: writes the SDK beside it (`write_sdk` on its parent folder), then runs
// /usr/bin/cargo `build --release --target wasm32-unknown-unknown --offline` with PATH
// "/usr/bin:/bin", an empty CARGO_HOME and a HOME of its own. Gives the module's bytes, or a
// failure carrying cargo's output. A crate already built with the same files and SDK comes from a
// cache under the build folder, shared safely by test processes running side by side.
Result<std::string> build_node_crate(const std::filesystem::path& crate_folder);

// Runs /usr/bin/cargo `--offline` with `args` as the tests always run it: PATH "/usr/bin:/bin",
// an empty CARGO_HOME and a HOME of its own (removed after), CARGO_TARGET_DIR `target`, and at
// most ten minutes.
platform::CapturedRun run_test_cargo(const std::vector<std::string>& args,
                                     const std::filesystem::path& target);

}  // namespace velmor::test
