// The `nodes/` folder beside an inspection's pipeline.toml, shared by every node: its
// `.gitignore`, and files written only when their content changes.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace velmor::node_builder {

// The nodes folder a node folder lies in: its parent (an empty parent is the current folder,
// "."); `nodes` for a path with no parent at all (a root or an empty path).
std::filesystem::path nodes_folder_of(const std::filesystem::path& node_folder);

// Makes sure `.gitignore` in the nodes folder keeps the builder's working folders (`.sdk/`,
// `.target/`, `.bench/`) out of version control: writes the whole file when it cannot be read,
// else appends a `.bench/` line unless a line, trimmed, already is one.
Status ensure_nodes_gitignore(const std::filesystem::path& nodes_folder);

// Writes `text` to `path` only when the file does not already hold exactly that text (an equal
// file is not touched, so its modification time stays). Missing folders above it are made.
Status write_if_changed(const std::filesystem::path& path, std::string_view text);

}  // namespace velmor::node_builder
