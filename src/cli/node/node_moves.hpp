// What the commands that move node folders between inspections (export, import, rename) share:
// paths as answers show them, and the search for another node folder that declares a type id.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::cli {

// The folder every entry of a node export file lies in.
inline constexpr std::string_view kNodeSourcePrefix = "source/";

// The path as the system writes it, every `\` turned into `/`.
std::string slashed_path(const std::filesystem::path& path);

// The first node folder of the inspection (in folder order) that declares `type_id`, passing over
// `passed_over` (the same folder however its path is written) and folders whose id does not read.
std::optional<std::filesystem::path> node_folder_declaring(
    const std::filesystem::path& inspection, std::string_view type_id,
    const std::filesystem::path& passed_over = {});

}  // namespace velmor::cli
