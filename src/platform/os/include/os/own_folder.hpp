// Folders of this user's own in a place other users share (the temporary folder): making one that
// nobody else may enter, checking that a folder found there is such a folder, and a text naming
// this user for the folder's name. Answers are errno-style numbers, as in os/file.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmor::os {

// Makes the folder `folder` (its parent must exist) with the permission bits `mode` less the
// umask: 0 or the error number (EEXIST when the name is taken). On Windows the bits are not kept:
// bits that give group and others nothing (0700) make the folder with an access list for its
// owner alone, which what is made in it inherits; others leave it the list of the folder above.
int make_folder(const std::filesystem::path& folder, std::uint32_t mode);

// Whether `folder` is a folder (not a link to one) that this user owns and no other user may
// reach: 0 when it is, EACCES when it is something else, another user's, or open to others, else
// the error number of looking. With `tighten`, a folder of this user's that others may reach is
// made private (0700) instead of refused. On Windows the owner is compared with this process's
// user and with the owner it gives new files (the Administrators group, when elevated), and the
// folder is open to others when its access list lets in anyone else (open_to_others); tightening
// gives it the owner-only list make_folder gives.
int check_private_folder(const std::filesystem::path& folder, bool tighten);

// A text that tells this user from others on this computer, fit for a file name: the effective
// user id in decimal; on Windows the user's security identifier ("S-1-5-21-...").
std::string this_user_id_text();

}  // namespace velmor::os
