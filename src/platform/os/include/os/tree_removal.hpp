// Removing a file or a folder with all it holds, used as std::filesystem::remove_all is.
//
// On Windows the library's own remove_all can run forever: a file another process holds open
// while letting it be deleted (as every file this program opens) stays listed in its folder until
// that process lets go, and the library lists the folder again and again waiting for it to go.
// This walk visits each entry once, reaches names longer than 260 characters, removes a link or
// junction itself without entering it, and reports a folder it could not empty (ENOTEMPTY for
// one whose files are still held) instead. On Linux it is the library's remove_all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace velmor::os {

// Removes `path` and, for a folder, everything below it. Gives how many names were removed (0 when
// nothing had the name), or static_cast<std::uintmax_t>(-1) with `error` set to the first failure
// when something could not go; on Windows everything else has gone then, on Linux what the
// library's walk reached before the failure.
std::uintmax_t remove_tree(const std::filesystem::path& path, std::error_code& error);

}  // namespace velmor::os
