// Where the Rust toolchain's programs (cargo, rustc, rustup) are started from: a machine may have
// several toolchains (rustup's in the user's folder, the system's own), and nodes are built with
// one that can build WebAssembly.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::node_builder {

// One toolchain: the folder its cargo lies in, where its rustc and rustup are looked for.
struct RustToolchain {
  std::filesystem::path folder;
  std::filesystem::path cargo;
};

// The toolchains found, in the order they are asked: each cargo on the PATH, first to last, then
// `<CARGO_HOME>/bin/cargo` (or `<HOME>/.cargo/bin/cargo` without CARGO_HOME) when that is a
// regular file the PATH did not hold.
std::vector<RustToolchain> rust_toolchains();

// Whether a toolchain can build for `target`, as far as it can be told.
enum class TargetAnswer { yes, no, unknown };

// A toolchain with rustup beside its cargo answers by `rustup target list --installed` (each line
// trimmed); one without answers by whether `rustc --print sysroot` (the rustc beside it) names a
// folder holding `lib/rustlib/<target>`. A program that does not start or fails answers unknown.
// The process keeps a sysroot, and a list that holds the target, while the program's file keeps
// its modification time and size, so that a rebuild starts no program to ask again; a sysroot is
// kept in the per-user folder too (rustc-sysroots.json), for the programs started after it.
TargetAnswer toolchain_has_target(const RustToolchain& toolchain, std::string_view target);

// The toolchain nodes are built with, and those passed over for lacking the target.
struct ToolchainChoice {
  // The first, in order, that is not seen to lack the target (it has it, or cannot tell); none
  // when no cargo is found or every one lacks it.
  std::optional<RustToolchain> chosen;
  std::vector<RustToolchain> found;        // every toolchain found, in order
  std::vector<RustToolchain> passed_over;  // those before `chosen` (all, without one): they lack it
};
ToolchainChoice choose_toolchain(std::string_view target);

// The program to start for a toolchain tool such as "cargo" or "rustup": that tool of the chosen
// toolchain (for the WebAssembly target of nodes) when it has one; otherwise, for "rustup", the
// first toolchain's rustup that is there, for "cargo" the first cargo found; otherwise the bare
// name, which fails when the caller starts it. This finds a toolchain installed into the user's
// folder before the PATH of the running program knows it.
std::string cargo_path(std::string_view tool);

// The rustc cargo is to use with the chosen toolchain (its RUSTC): the rustc beside its cargo
// when there is one, so that a cargo found after another toolchain's folder on the PATH does not
// compile with that toolchain's rustc. None without one.
std::optional<std::string> chosen_rustc();

}  // namespace velmor::node_builder
