// Folder positions: for each picture source that steps through a folder, the folder it reads and
// the last picture it took there, kept in `.velmor/{stem}.positions.toml` so that the next run of
// the inspection takes the next picture.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor {

struct Place {
  std::string directory;  // the folder the source reads, as the source gives it
  std::string last;       // the file name of the last picture taken there

  friend bool operator==(const Place&, const Place&) = default;
};

struct FolderPositions {
  std::filesystem::path path;
  std::map<std::string, Place> places;  // by source key (the node id)
  bool read_only = false;
  bool dirty = false;
};

// The handle the machine context and the sources share; null where a command opened none.
using PositionsHandle = std::shared_ptr<FolderPositions>;

// `.velmor/{stem}.positions.toml` beside the pipeline file.
std::filesystem::path positions_path(const std::filesystem::path& pipeline);

// Reads the places of a positions file's text; a place without `directory` or `last` refuses the
// whole file with the reader's missing-field error.
Result<std::map<std::string, Place>> positions_parse(std::string_view text);

// Opens the positions; a missing, unreadable or malformed file gives no places. Never fails.
PositionsHandle positions_load(const std::filesystem::path& path, bool read_only);

// The remembered last picture of `key` while it still reads `directory`.
std::optional<std::string> positions_get(const PositionsHandle& handle, std::string_view key,
                                         std::string_view directory);
// Remembers the picture taken; nothing for no handle, read-only positions or an unchanged place.
void positions_set(const PositionsHandle& handle, const std::string& key,
                   const std::string& directory, const std::string& last);
std::optional<bool> positions_read_only(const PositionsHandle& handle);
// Saves changed positions through a temporary file named with this process's id.
Status positions_write(const PositionsHandle& handle);

// The index in the sorted `names` of the picture to read next: the remembered one again when
// `held` and still there, else the first name sorting after it, else 0.
std::size_t folder_resume_index(const std::vector<std::string>& names,
                                const std::optional<std::string>& remembered, bool held);

}  // namespace velmor
