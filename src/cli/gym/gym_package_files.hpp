// The files of a Gym project that travel in its package: every file below the project folder,
// depth first in name order, leaving out the top-level `.incoming` and `.export` folders (work in
// progress and derived data) and, at every depth, the editor's drafts and deletion marks.
#pragma once

#include <filesystem>
#include <vector>

#include "base/result.hpp"
#include "package/package.hpp"

namespace velmor::cli {

// Appends the project's files to `found` in walk order (depth first, names in byte order), each
// with its path relative to `root`
// ('/' between names) and where it lies; the bytes are read when the package is written. A link
// is taken as the file it leads to only when that lies inside the project; one leading out
// refuses the walk naming it. Pipes, sockets and devices are passed over.
Status collect_gym_package_files(const std::filesystem::path& root,
                                 std::vector<PackageSource>& found);

}  // namespace velmor::cli
