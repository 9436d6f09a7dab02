// `velmor node source`: one of a node's own source files read, or replaced by the text on standard
// input, in place or in the editor's draft; a new node.toml is held to what a build takes.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace velmor::cli {

// Whether `name` (relative to the node folder, "/" between parts) is one of the node's own files:
// `node.toml`, or a `.rs` file under `src/` with no `..` in its name, compared exactly. A file
// to be written is never `src/manifest.rs`, which every build writes from node.toml.
bool is_node_own_file(std::string_view name, bool to_write);

// The node's file `name` joined to its folder, refused when a symbolic link on the way, or the
// file itself, leads out of the node folder: what is read or written there must be the node's.
Result<std::filesystem::path> node_own_file_path(const std::filesystem::path& node_folder,
                                                 std::string_view name);

}  // namespace velmor::cli
