// What the folder listing tests read of a listing: each entry's size and time by its name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "platform/folder_listing.hpp"

namespace velmor::platform::test_listing {

struct Seen {
  std::uint64_t size = 0;
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

inline std::map<std::string, Seen> listed(const std::filesystem::path& folder, bool* ok = nullptr) {
  std::map<std::string, Seen> seen;
  const bool done = list_folder_with_status(folder, [&](const ListedEntry& entry) {
    seen[std::string(entry.name)] = {entry.size, entry.modified_seconds,
                                     entry.modified_nanoseconds};
  });
  if (ok != nullptr) *ok = done;
  return seen;
}

}  // namespace velmor::platform::test_listing
