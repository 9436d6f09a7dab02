// The std::filesystem calls that look at or change the disk, as the program makes them, taking
// the same arguments and answering the same way, but reaching names of any length on Windows.
//
// Windows' calls stop at 260 characters unless a registry switch most computers do not have is on,
// or unless the name is given in its extended-length form behind `\\?\` (`\\?\UNC\` for a network
// path): absolute, with `\` alone as separator and no `.` or `..` parts, since that form turns off
// the system's own tidying of a name. Here every name is handed to the system in that form when it
// is long (os::system_name), and only at the call: a path given back (canonical, weakly_canonical)
// is in the ordinary form, so that nothing stores or shows the prefix. On Linux every function is
// the std::filesystem one.
//
// Pure path arithmetic (path::filename, absolute, lexically_normal, ...) needs none of this and is
// used from std::filesystem as usual.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velmor::os {

// The name to hand the system for `path` where a call of the C++ library or of the C library
// opens it, as a stream does: on Windows its extended-length form when the path is long (or
// relative to a long current folder), else the path itself; on Linux the path itself.
std::filesystem::path long_form(const std::filesystem::path& path);

// The extended-length form of a Windows name, `\\?\C:\a\b` or `\\?\UNC\server\share\a`, made as
// the system makes a full name: a relative name taken from `current_folder` (absolute, as the
// system gives it), `/` turned into `\`, repeated separators made one, `.` left out, `..` taking
// away the part before it (never the drive or the share), and trailing dots and blanks of the last
// part dropped. A name that already has a prefix (`\\?\`, or `\\.\` for a device) is given as it
// is. Plain text work, the same on every system.
std::wstring extended_length_name(std::wstring_view name, std::wstring_view current_folder);

std::filesystem::file_status status(const std::filesystem::path& path);
std::filesystem::file_status status(const std::filesystem::path& path, std::error_code& error);
std::filesystem::file_status symlink_status(const std::filesystem::path& path);
std::filesystem::file_status symlink_status(const std::filesystem::path& path,
                                            std::error_code& error);

bool exists(const std::filesystem::path& path);
bool exists(const std::filesystem::path& path, std::error_code& error);
bool is_directory(const std::filesystem::path& path);
bool is_directory(const std::filesystem::path& path, std::error_code& error);
bool is_regular_file(const std::filesystem::path& path);
bool is_regular_file(const std::filesystem::path& path, std::error_code& error);
bool is_symlink(const std::filesystem::path& path);
bool is_symlink(const std::filesystem::path& path, std::error_code& error);
// Of a status already taken, as std::filesystem answers them.
bool exists(std::filesystem::file_status status);
bool is_directory(std::filesystem::file_status status);
bool is_regular_file(std::filesystem::file_status status);
bool is_symlink(std::filesystem::file_status status);

// Whether a folder holds nothing, or a file is 0 bytes long.
bool is_empty(const std::filesystem::path& path);
bool is_empty(const std::filesystem::path& path, std::error_code& error);

std::uintmax_t file_size(const std::filesystem::path& path);
std::uintmax_t file_size(const std::filesystem::path& path, std::error_code& error);
std::filesystem::file_time_type last_write_time(const std::filesystem::path& path);
std::filesystem::file_time_type last_write_time(const std::filesystem::path& path,
                                                std::error_code& error);

// Whether two names lead to one file.
bool equivalent(const std::filesystem::path& first, const std::filesystem::path& second);
bool equivalent(const std::filesystem::path& first, const std::filesystem::path& second,
                std::error_code& error);

bool create_directory(const std::filesystem::path& path);
bool create_directory(const std::filesystem::path& path, std::error_code& error);
bool create_directories(const std::filesystem::path& path);
bool create_directories(const std::filesystem::path& path, std::error_code& error);

void rename(const std::filesystem::path& from, const std::filesystem::path& to);
void rename(const std::filesystem::path& from, const std::filesystem::path& to,
            std::error_code& error);
bool remove(const std::filesystem::path& path);
bool remove(const std::filesystem::path& path, std::error_code& error);

bool copy_file(const std::filesystem::path& from, const std::filesystem::path& to,
               std::filesystem::copy_options options);
bool copy_file(const std::filesystem::path& from, const std::filesystem::path& to,
               std::filesystem::copy_options options, std::error_code& error);

// On Windows, where the C++ library leaves links unresolved, the absolute and tidied form of an
// existing name, in the ordinary form.
std::filesystem::path canonical(const std::filesystem::path& path);
std::filesystem::path canonical(const std::filesystem::path& path, std::error_code& error);
std::filesystem::path weakly_canonical(const std::filesystem::path& path);
std::filesystem::path weakly_canonical(const std::filesystem::path& path, std::error_code& error);

std::filesystem::path read_symlink(const std::filesystem::path& path);
std::filesystem::path read_symlink(const std::filesystem::path& path, std::error_code& error);

}  // namespace velmor::os
