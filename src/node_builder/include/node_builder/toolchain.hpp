// Whether this machine can build nodes (a cargo whose toolchain has the WebAssembly target), the
// commands that install what is missing, and running one of them with its output shown as it
// comes.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "node_builder/build_outcome.hpp"
#include "platform/toolchain.hpp"

namespace velmor::node_builder {

// The page the fix for a machine without Rust points to.
inline constexpr std::string_view kRustDownloadPage = "https://rustup.rs";

// None when a toolchain of this machine has the WebAssembly target or cannot tell
// (choose_toolchain); otherwise what is missing and how to fix it: Rust itself when no cargo is
// found, else the target, added with rustup.
std::optional<ToolchainProblem> node_toolchain_check();

// When nodes are built with a toolchain found after others that lack the target, the sentence
// that says which one builds them and which were passed over; empty otherwise.
std::string toolchain_in_use_note();

// What installs the toolchain, in order: Rust's installer for this platform when cargo cannot be
// started, then `rustup target add wasm32-unknown-unknown` with rustup as cargo_path finds it now.
std::vector<platform::ToolchainStep> toolchain_install_commands();

// How one install command ended.
enum class InstallCommandEnd {
  succeeded,    // exit code 0
  failed,       // any other end
  not_started,  // the program could not be started
};

// Starts the command (looked up on the PATH, standard input shared with this program) with its
// output and errors on pipes, each read by a thread of its own, and hands every line to `show` on
// the calling thread, in the order they arrive, with the white space at its end removed; blank
// lines are not shown. Once both pipes have ended it waits for the command. A failure to wait is
// the error.
Result<InstallCommandEnd> run_install_command(const platform::ToolchainStep& command,
                                              const std::function<void(std::string_view)>& show);

}  // namespace velmor::node_builder
