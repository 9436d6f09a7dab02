// Every copy of a program the search path holds, for a caller that must choose among them (two
// Rust toolchains on one machine) rather than take the first.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace velmor::platform {

// The program file `name` (with ".exe" on Windows) in each folder of the PATH, in the PATH's
// order, each file once however many times its folder is listed. Only regular files count; an
// empty entry is the working folder on Linux and is passed over on Windows.
std::vector<std::filesystem::path> programs_on_path(std::string_view name);

// `name` as the program file of this platform: "cargo" on Linux, "cargo.exe" on Windows.
std::filesystem::path program_file_name(std::string_view name);

}  // namespace velmor::platform
