// Where the Rust toolchain's programs (cargo, rustup) are started from.
#pragma once

#include <string>
#include <string_view>

namespace velmor::node_builder {

// The program to start for a toolchain tool such as "cargo" or "rustup": the bare name when
// `<tool> --version` can be started from the PATH (whatever its exit status); otherwise
// `<CARGO_HOME>/bin/<tool>`, or `<HOME>/.cargo/bin/<tool>` without CARGO_HOME, when that is a
// regular file; otherwise the bare name. Never fails: a tool found nowhere fails when the caller
// starts it. This finds a toolchain installed into the user's folder before the PATH of the
// running program knows it.
std::string cargo_path(std::string_view tool);

}  // namespace velmor::node_builder
