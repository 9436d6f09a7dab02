// LIBRARIES.md: the libraries a node is built with, their licences and the licence texts, which
// travel with the node.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "node_builder/resolved_library.hpp"

namespace velmor::node_builder {

// The text of LIBRARIES.md for a non-empty list: the head, one table row per library, then one
// section per distinct licence text found in the libraries' folders under `vendor/`.
std::string libraries_md_text(const std::filesystem::path& node_folder,
                              const std::vector<ResolvedLibrary>& libraries);

// Writes LIBRARIES.md when its text changed; an empty list deletes it (a missing file is fine).
Status write_libraries_md(const std::filesystem::path& node_folder,
                          const std::vector<ResolvedLibrary>& libraries);

}  // namespace velmor::node_builder
