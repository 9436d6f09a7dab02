// The picture files of a folder, in the one order every folder source and command steps through.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor {

// The full paths of the png, jpg and jpeg files (extension in any ASCII case) directly inside
// `folder`, sorted by name as bytes. An unreadable folder fails with "reading {folder}".
Result<std::vector<std::filesystem::path>> read_dir_sorted(const std::filesystem::path& folder);

// Whether a folder entry is a picture: its last extension, ASCII letters folded, is png, jpg or
// jpeg.
bool is_picture_file(std::string_view path);

}  // namespace velmor
