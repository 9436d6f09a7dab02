// Whether a file or folder is its owner's alone. POSIX systems say so by permission bits (nothing
// for group and others); Windows by the file's access list, which a file made with such bits gets
// too (open_file, make_folder, set_mode_bits): a protected list that lets in its owner alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmor::os {

// Whether permission bits give nothing to group and others (0600, 0700, 0400): a file or folder
// made with them is private, and on Windows gets an access list for its owner alone.
constexpr bool owner_only_mode(std::uint32_t mode) {
  return (mode & 077) == 0;
}

// What looking at who may reach a file found.
struct OthersAccess {
  int error = 0;                // the errno-style number of looking; 0 when it was looked at
  bool open = false;            // true when some other user may read or change it
  std::uint32_t mode_bits = 0;  // its permission bits (07777) on POSIX systems; 0 on Windows
  // On Windows the security identifiers ("S-1-1-0") that its access list lets in besides its
  // owner; empty on POSIX systems, and for a file with no access list at all (open to everyone).
  std::vector<std::string> other_accounts;
};

// Whether users other than the file's owner may reach the file or folder `path` names (through a
// symbolic link, what it leads to). On POSIX systems: any permission bit for group or others. On
// Windows: a missing (NULL) access list, or an entry that allows anything to an account other than
// the file's owner, this process's user and the system account (the account of the system's own
// services, which private files let read; Wine shows it on every file). Deny entries and entries
// only inherited by what a folder holds change nothing.
OthersAccess open_to_others(const std::filesystem::path& path);

}  // namespace velmor::os
