// A folder that appears whole or not at all. Its files are written into a temporary folder beside
// where it goes, named `.{name}.{pid}-{16 hex digits}.unpacking`; once everything is in, the files
// are flushed to disk together and the temporary folder is renamed into place. A failure removes
// it; one a killed process left is removed by the next writer into the same folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

class StagedFolder {
 public:
  // Makes the temporary folder inside `beside` (created when missing) for a folder that will be
  // called `name`, first removing those that processes killed before they finished left there.
  static Result<StagedFolder> make(const std::filesystem::path& beside, std::string_view name);

  StagedFolder(StagedFolder&& other) noexcept;
  StagedFolder& operator=(StagedFolder&& other) noexcept;
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;
  ~StagedFolder();

  // Where the files go until the folder takes its name.
  const std::filesystem::path& path() const { return path_; }

  // Flushes what was written to disk, once for all of it, and gives the folder the name
  // `destination`, which nothing may have yet (kind Io, EEXIST, otherwise).
  Status rename_to(const std::filesystem::path& destination);

  // Flushes what was written to disk, without moving it.
  Status flush() const;

  // Removes the folder and everything in it now (also done when it is dropped unrenamed).
  void discard();

 private:
  explicit StagedFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;  // empty once renamed or removed
};

// Removes the temporary folders of StagedFolder that processes no longer running left in `folder`;
// those of running processes stay. Troubles are silent.
void remove_stale_staged_folders(const std::filesystem::path& folder);

}  // namespace velmor
