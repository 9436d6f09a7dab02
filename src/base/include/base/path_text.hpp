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

// Who reads a shown path, which decides its separators.
enum class PathForm {
  // A path the user typed or will type (a folder to open, a file for the next command): the
  // system's own form, every separator the system's (`\` on Windows), without the extended-length
  // prefix `\\?\` (a share's `\\?\UNC\` read as its two backslashes), and without `.` steps
  // ("a/./b" is a/b).
  system,
  // A path in a message: without a leading `\\?\`, its separators as the path holds them.
  as_given,
  // A path inside a package or an inspection, or an answer whose readers take `/`: without a
  // leading `\\?\`, every `\` written as `/`, and without `.` steps.
  slashes,
};

// The path as text for its reader (UTF-8 as path_utf8 gives it).
std::string shown_path(const std::filesystem::path& path, PathForm form);

// The path as messages show it: shown_path in the as_given form.
std::string display_path(const std::filesystem::path& path);

// The path that UTF-8 text names. On Windows, text that is not UTF-8 is read through the code
// page instead.
std::filesystem::path utf8_path(std::string_view text);

}  // namespace velmor
