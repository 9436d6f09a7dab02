// A push folder or a pull file of one request in the agent's work folder, removed with what it
// holds when dropped. Its name starts with the request's kind, the agent's process id and the
// seconds since 1970, and ends in six characters the system picks while it creates the entry
// exclusively: two requests of the same second never share an entry, so neither removes the
// other's files.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

class WorkScratch {
 public:
  // A new folder "{kind}-{pid}-{seconds}-XXXXXX" in `work`, made with any missing parents.
  static Result<WorkScratch> folder(const std::filesystem::path& work, std::string_view kind);
  // A new empty file "{kind}-{pid}-{seconds}-XXXXXX{extension}" in `work`, made the same way.
  static Result<WorkScratch> file(const std::filesystem::path& work, std::string_view kind,
                                  std::string_view extension);

  WorkScratch(WorkScratch&& other) noexcept;
  WorkScratch(const WorkScratch&) = delete;
  WorkScratch& operator=(const WorkScratch&) = delete;
  WorkScratch& operator=(WorkScratch&&) = delete;
  // Removes the entry and what it holds; a failure to remove is ignored.
  ~WorkScratch();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit WorkScratch(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace velmor
