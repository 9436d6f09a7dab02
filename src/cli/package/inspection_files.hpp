// What the verbs that treat an inspection folder as a whole (`new`, `lock`, `pack`, `unpack`)
// share: the starter pipeline, the paths they print and the folder names they take.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The twelve lines `new` writes, the name on the third exactly as typed.
std::string starter_pipeline_text(std::string_view name);

// The path's canonical absolute form when the platform gives one, else the path as it is.
std::filesystem::path canonical_or_given(const std::filesystem::path& path);

// Whether `name` is one folder name: not empty, not `.` or `..`, without `/`, `\` and `:`.
bool is_one_folder_name(std::string_view name);

// The line and a line feed on standard output.
void print_output_line(const std::string& line);

}  // namespace velmor::cli
