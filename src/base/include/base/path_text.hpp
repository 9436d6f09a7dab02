// Paths as UTF-8 text and back, the same on every system: on POSIX systems a name's bytes stay as
// they are; on Windows the wide name is converted to and from UTF-8, never through the code page,
// which holds only some of the names a folder may have.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmor {

// The path as UTF-8 text. In a Windows name that is no Unicode each lone surrogate becomes U+FFFD.
std::string path_utf8(const std::filesystem::path& path);

// The same with every separator written as `/` (the generic form), as in a package's entry names.
std::string generic_path_utf8(const std::filesystem::path& path);

// The path that UTF-8 text names. On Windows, text that is not UTF-8 is read through the code
// page instead.
std::filesystem::path utf8_path(std::string_view text);

}  // namespace velmor
