// The `vendor/` folder of a node: the source of each library it is built with, the two files that
// keep version control away from it, and the cargo arguments that make a build read only it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::node_builder {

inline constexpr std::string_view kVendorGitattributes =
    "# Written by `velmor node lib`: these files are held to checksums, so Git must not\n"
    "# change their line endings.\n"
    "* -text\n";
inline constexpr std::string_view kVendorGitignore =
    "# Written by `velmor node lib`: every file here is part of a library's source, whatever\n"
    "# an ignore rule further up says.\n"
    "!*\n";

// Writes `.gitattributes`, then `.gitignore`, in the vendor folder, each only when it differs.
Status write_vendor_marker_files(const std::filesystem::path& vendor);

// The sum of the sizes of the regular files under the folder. Symbolic links are neither counted
// nor followed; what cannot be listed or measured counts 0.
std::uint64_t folder_size(const std::filesystem::path& folder);

// "--offline" and the two "--config" settings that make every package of the public registry come
// from `folder` (a folder of library sources as `cargo vendor` lays them out).
std::vector<std::string> source_replacement_args(const std::filesystem::path& folder);

// Whether `vendor` holds a folder (not a link) whose name, cut at its last "-", is `name`.
bool vendor_has_folder(const std::filesystem::path& vendor, std::string_view name);

}  // namespace velmor::node_builder
