// The `nodes/` folder beside an inspection's pipeline.toml, shared by every node: its
// `.gitignore`, files written only when their content changes, and the editor's unsaved changes
// of a node's files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// Makes sure `.gitignore` in the nodes folder keeps the builder's working folders (`.sdk/`,
// `.target/`, `.bench/`) out of version control: writes the whole file when it cannot be read,
// else appends a `.bench/` line unless a line, trimmed, already is one.
Status ensure_nodes_gitignore(const std::filesystem::path& nodes_folder);

// Writes `text` to `path` only when the file does not already hold exactly that text (an equal
// file is not touched, so its modification time stays). Missing folders above it are made.
Status write_if_changed(const std::filesystem::path& path, std::string_view text);

// The working copy's unsaved changes of files under the node folder, one text each as the draft
// working copy names them; empty when there are none.
std::vector<std::string> node_unsaved_changes(const std::filesystem::path& node_folder);

// Refuses while the editor holds unsaved changes of the node's files; `phrase` says what the
// caller does with the saved source (such as "a build is of").
Status refuse_unsaved_node_changes(const std::filesystem::path& node_folder,
                                   std::string_view phrase);

}  // namespace velmor::cli
