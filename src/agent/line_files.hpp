// What the line's own files say, for the line runtime inside this library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "os/file.hpp"

namespace velmor {

// The program a line's child runs: the one set for lines, else this program's own executable;
// none when that cannot be found.
std::optional<std::filesystem::path> line_program_path();

// Opens the line's log `log` for appending, creating it (mode 0644) when missing.
os::Opened open_line_log(const std::filesystem::path& log);

}  // namespace velmor
