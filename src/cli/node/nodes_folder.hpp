// The `nodes/` folder beside an inspection's pipeline.toml: the editor's unsaved changes of a
// node's files, and the shared files the builder library writes there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "node_builder/nodes_folder.hpp"

namespace velmor::cli {

// The nodes folder's shared files, written by the builder library.
using node_builder::ensure_nodes_gitignore;
using node_builder::write_if_changed;

// The working copy's unsaved changes of files under the node folder, one text each as the draft
// working copy names them; empty when there are none.
std::vector<std::string> node_unsaved_changes(const std::filesystem::path& node_folder);

// Refuses while the editor holds unsaved changes of the node's files; `phrase` says what the
// caller does with the saved source (such as "a build is of").
Status refuse_unsaved_node_changes(const std::filesystem::path& node_folder,
                                   std::string_view phrase);

}  // namespace velmor::cli
