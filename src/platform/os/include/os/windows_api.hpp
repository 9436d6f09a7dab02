// The Win32 interface as the Windows bodies of the platform libraries (the floor, platform, net)
// take it: without its rarely used parts and without the min and max macros, which would hide
// std::min and std::max; and the system's error codes as errno-style numbers. Only those bodies
// include it, inside their own `#ifdef _WIN32`; elsewhere it is empty.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <string>

namespace velmor::os {

// The name to hand the system's wide calls for `path`: the path itself while it is short, else
// its full form behind the extended-length prefix `\\?\` (`\\?\UNC\` for a network path), which
// lets a call reach a file more than 260 characters deep. A name that already has a prefix, or
// names a device (`\\.\pipe\...`), is given as it is.
std::wstring system_name(const std::filesystem::path& path);

// The errno-style number nearest to a Windows error code (GetLastError()); EIO for one without.
int errno_from_windows(DWORD code);

// Whether a folder stands at `path` (links followed): what turns the system's "access denied" on
// a file name taken by a folder into POSIX's EISDIR.
bool names_folder(const wchar_t* path);

// errno_from_windows for a call on `path`, with POSIX's ENAMETOOLONG where a part of the path is
// longer than any file system takes (255 characters): Windows calls that an invalid name, or one
// not found.
int errno_for_path(DWORD code, const wchar_t* path);

}  // namespace velmor::os

#endif
