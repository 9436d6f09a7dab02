// What `node lib add` and `node lib rm` share: the build folder beside the nodes, and the lock
// that keeps two changes of one node's libraries apart.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "records/state_lock.hpp"
#include "toml/document.hpp"

namespace velmor::cli {

// `.target` in the folder that holds the node folder.
std::filesystem::path library_build_folder(const std::filesystem::path& node_folder);

// Takes the node's library lock, a file in the build folder, held from the snapshot to the commit
// or the restore: two changes at once would swap `vendor/` folders under each other. Waits a
// little for another change to end, then fails naming the process that holds it.
Result<StateFileLock> lock_node_libraries(const std::filesystem::path& node_folder);

// The name under which a node's code uses the library: every "-" written as "_".
std::string library_code_name(std::string name);

// Writes the document over the node's Cargo.toml.
Status write_node_cargo_toml(const std::filesystem::path& node_folder,
                             const toml::Document& cargo_toml);

}  // namespace velmor::cli
