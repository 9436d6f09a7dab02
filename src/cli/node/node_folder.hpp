// The `<node folder>` argument of the node commands.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/inspection_lock.hpp"
#include "base/result.hpp"

namespace velmor::cli {

// The manifest file every node folder holds.
inline constexpr std::string_view kNodeManifestFile = "node.toml";

// The node folder a command-line word names: the word itself, or its parent when the word's last
// component is `node.toml`; that folder must hold a regular file `node.toml`. Otherwise a bare
// usage error (exit 64, no usage lines), with a hint when `nodes/<word>` is a node.
Result<std::filesystem::path> resolve_node_dir(std::string_view word);

// The lock a change of a node folder's files holds from its first read to its last write: the
// lock of the inspection whose `nodes/` the folder is in, else one of the node folder's own.
Result<InspectionLock> lock_node_folder(const std::filesystem::path& node);

}  // namespace velmor::cli
