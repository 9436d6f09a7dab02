// Flushing everything written to one file system at once, for a writer of many files that makes
// them visible together (a folder renamed into place) and needs them on disk first: one flush for
// the whole set instead of one for every file.
#pragma once

#include <filesystem>

namespace velmor::os {

// Flushes to disk every file written on the file system that holds `folder` (Linux's syncfs): 0 or
// the error number. Windows has no flush of a volume short of an administrator's; there it answers
// 0 and the files reach the disk as the system's cache writes them.
int flush_file_system(const std::filesystem::path& folder);

}  // namespace velmor::os
