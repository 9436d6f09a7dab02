// The node SDK the program carries: the crate `velmor-node-sdk` that every plug-in node is built
// against, written beside the nodes before each build so the build needs no network and matches
// the engine that runs it.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.hpp"

namespace velmor::node_builder {

// Where the SDK goes inside a `nodes` folder; a node's Cargo.toml names it by the path
// `../.sdk/velmor-node-sdk`.
inline constexpr std::string_view kSdkFolder = ".sdk/velmor-node-sdk";

// One file of the SDK: its path inside the SDK folder and its text.
struct SdkFile {
  std::string_view path;
  std::string_view text;
};

// The SDK's files in the order they are written: Cargo.toml, src/lib.rs, src/json.rs, src/io.rs.
std::span<const SdkFile> sdk_files();

// Writes each SDK file into `<nodes_folder>/.sdk/velmor-node-sdk` when it does not already hold
// exactly that text, then makes sure of the nodes folder's `.gitignore`. The first failure ends it.
Status write_sdk(const std::filesystem::path& nodes_folder);

}  // namespace velmor::node_builder
