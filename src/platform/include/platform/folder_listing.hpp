// The entries of one folder with the size and time of each, read in one pass: where the system
// hands both out with the names (Windows), nothing more is asked for; elsewhere each entry is
// looked up relative to the open folder, so no path is resolved again per entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace velmor::platform {

struct ListedEntry {
  // The name as the system gives it: its bytes on Linux (not always UTF-8), UTF-8 on Windows.
  std::string_view name;
  std::uint64_t size = 0;
  // When its content last changed: whole seconds since 1970-01-01 UTC (negative before) and the
  // nanoseconds past them.
  std::int64_t modified_seconds = 0;
  std::uint32_t modified_nanoseconds = 0;
};

// Hands each entry of `folder` but "." and ".." to `visit`, in the order the system lists them.
// Size and time are those of what the entry leads to when it is a symbolic link, or of the link
// itself when it leads nowhere; an entry whose status cannot be read at all is passed over.
// False when the folder cannot be listed.
bool list_folder_with_status(const std::filesystem::path& folder,
                             const std::function<void(const ListedEntry&)>& visit);

}  // namespace velmor::platform
