// `velmor camera save`: one picture kept at full size in a folder, under a name made of the
// camera's name, the time and a counter, so pictures sort in the order they were taken and none
// ever replaces another.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace velmor::cli {

// The camera's name as a piece of a file name: `/`, `\`, NUL and other control characters become
// `_`, and a name of dots alone is `_`.
std::string file_name_piece(std::string_view name);

// Writes the PNG as "{camera}-{YYYYMMDD-HHMMSS}-{n}.png" in `folder` (made with its missing
// ancestors) with the first counter n from 1 whose name is free, and gives that file name. The
// bytes are written whole under a temporary name first, so the final name never holds a part.
Result<std::string> save_grab_png(const std::filesystem::path& folder, std::string_view camera,
                                  std::span<const std::uint8_t> png, std::int64_t seconds);

// The text `camera save` prints: the shown path, or with `json` the answer without `full` and
// with `path` and `absolute` set; ends with a newline.
std::string save_answer_text(nlohmann::json answer, const std::filesystem::path& shown,
                             const std::filesystem::path& to_absolute, bool json);

// The verb, given the words after it.
Result<int> camera_save(std::vector<std::string> words);

}  // namespace velmor::cli
