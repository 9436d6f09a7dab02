// The verbs that treat an inspection folder as a whole: `new` makes one with a starter pipeline,
// `lock` writes what it uses to pipeline.lock, `pack` writes the folder as one package file and
// `unpack` opens such a file into a folder and proves this engine can load what came out.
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

// A path as a printed line shows a folder it made: display form, forward slashes.
std::string shown_with_forward_slashes(const std::filesystem::path& path);

// Whether `name` is one folder name: not empty, not `.` or `..`, without `/`, `\` and `:`.
bool is_one_folder_name(std::string_view name);

Result<int> new_command(std::vector<std::string> words);
Result<int> lock_command(std::vector<std::string> words);
Result<int> pack_command(std::vector<std::string> words);
Result<int> unpack_command(std::vector<std::string> words);

}  // namespace velmor::cli
