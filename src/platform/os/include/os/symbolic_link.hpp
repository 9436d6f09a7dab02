// Making a symbolic link: on POSIX systems as the system makes any; on Windows with
// CreateSymbolicLinkW, which needs the right to make links (an administrator's, or Developer Mode
// for everyone).
#pragma once

#include <filesystem>

namespace velmor::os {

// Which kind of thing a link leads to; Windows records the kind in the link itself.
enum class LinkTarget { file, folder };

// Makes `link` a symbolic link to `target`: 0 or the errno-style number of the refusal.
int make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link,
                       LinkTarget kind);

}  // namespace velmor::os
