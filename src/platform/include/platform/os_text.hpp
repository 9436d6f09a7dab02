// The operating system's name for people, as support reports carry it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmor {

// The first `PRETTY_NAME=` line of os-release, double quotes stripped from both ends; "Linux"
// when the file cannot be read as UTF-8 or has no such line. Never fails.
std::string os_text(const std::filesystem::path& os_release = "/etc/os-release");

// What Windows' `ver` output names: "Windows 10" or "Windows 11" by the build number of a 10.0
// version, else "Windows". The Windows build runs `cmd /C ver` and reduces its text with this.
std::string windows_name_from_ver(std::string_view ver_output);

}  // namespace velmor
