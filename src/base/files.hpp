// Reading and writing whole files. A file whose loss loses work is written atomically: readers
// see the old content or the new, never a part.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

// The whole content. A file that exists but cannot be read is a failure, never empty text.
// Failures are of kind Io with the system's message as root and "reading {path}" as context.
Result<std::string> read_file(const std::filesystem::path& path);

// Replaces the file's content atomically: the content goes to a new temporary file in the same
// folder, is flushed to disk, and the temporary file is renamed over `path`; the folder is then
// flushed too, as far as the file system allows (the content is in place once renamed). Through a
// symbolic link, the file it leads to is replaced and the link stays. The file keeps the
// permission bits of the file it replaces; a new file gets 0644 less the umask. On failure the old
// file is untouched, the temporary file is removed, and the error (kind Io) has the context
// "writing {path}".
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents);

// The same with the permission bits given (0600 for a private key), whatever the old file had.
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents, mode_t mode);

// Writes straight over the file (created 0644 less the umask when missing). For files nothing
// else reads while they are written.
Status write_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace velmor
