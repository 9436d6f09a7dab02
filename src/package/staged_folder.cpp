/*
 * Prepares a folder under a temporary dotted name beside its destination and moves it into place
 * with one rename. make() first clears leftovers of ended processes, then creates the folder; the
 * caller fills it and calls rename_to(), which flushes before it renames. The object owns the
 * folder through path_: while path_ is set, the destructor or a move assignment deletes the tree,
 * and an empty path_ means there is nothing to delete.
 */
#include "package/staged_folder.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "os/file_system_flush.hpp"
#include "os/folder_iterator.hpp"
#include "os/process.hpp"
#include "os/tree_removal.hpp"
#include "platform/system_random.hpp"

namespace velmor {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kStagedSuffix = ".unpacking";

std::uint64_t random_word() {
  std::array<std::uint8_t, 8> bytes{};
  (void)fill_system_random(bytes);
  std::uint64_t word = 0;
  for (const std::uint8_t byte : bytes) word = (word << 8) | byte;
  return word;
}

// `.{name}.{pid}-{16 hex}.unpacking` of a process that is gone.
bool is_stale_staged_name(std::string_view name) {
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(kStagedSuffix)) return false;
  name.remove_suffix(kStagedSuffix.size());
  // Searched from the right, because the stem may hold dots and dashes of its own: in
  // `.a-b.1.412-{16 hex}` the last dash and the dot before it still enclose 412.
  const std::size_t random_at = name.rfind('-');
  if (random_at == std::string_view::npos || name.size() - random_at - 1 != 16) return false;
  const std::size_t pid_at = name.rfind('.', random_at);
  if (pid_at == std::string_view::npos || pid_at == 0) return false;
  const std::string_view pid = name.substr(pid_at + 1, random_at - pid_at - 1);
  const std::string_view random = name.substr(random_at + 1);
  // Nine digits at most keep std::stol in range even where long has 32 bits: 999999999 is below
  // 2147483647.
  if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != pid.npos ||
      random.find_first_not_of("0123456789abcdef") != random.npos) {
    return false;
  }
  return process_gone(std::stol(std::string(pid)));
}

Status flush_files_below(const fs::path& folder) {
  // Some file systems cannot flush (EINVAL); what they hold is written all the same.
  if (const int error = os::flush_file_system(folder);
      error != 0 && error != EINVAL && error != ENOTSUP) {
    return os_error(error).context(fmt::format("writing {}", path_utf8(folder)));
  }
  return ok();
}

}  // namespace

Result<StagedFolder> StagedFolder::make(const fs::path& beside, std::string_view name) {
  std::error_code error;
  os::create_directories(beside, error);
  if (error) return os_error(error.value()).context(fmt::format("creating {}", path_utf8(beside)));
  remove_stale_staged_folders(beside);
  // Cut long names so that the additions still fit within a file name's 255 bytes.
  const std::string stem(name.substr(0, 200));
  for (int attempt = 0; attempt < 16; ++attempt) {
    // The fixed parts add 29 bytes and the process id its digits, so a full stem with a
    // seven-digit id gives 200 + 29 + 7 = 236 bytes. The zero padding matters:
    // is_stale_staged_name() accepts exactly 16 hex digits.
    fs::path path = beside / utf8_path(fmt::format(".{}.{}-{:016x}{}", stem, os::this_process_id(),
                                                   random_word(), kStagedSuffix));
    // False without an error is taken as a name already in use, and the next attempt draws a new
    // number.
    if (os::create_directory(path, error)) return StagedFolder(std::move(path));
    if (error) return os_error(error.value()).context(fmt::format("creating {}", path_utf8(path)));
  }
  return os_error(EEXIST).context(fmt::format("creating a folder in {}", path_utf8(beside)));
}

StagedFolder::StagedFolder(StagedFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

StagedFolder& StagedFolder::operator=(StagedFolder&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

StagedFolder::~StagedFolder() {
  discard();
}

// Errors are dropped because this runs in the destructor and in a noexcept move.
void StagedFolder::discard() {
  if (path_.empty()) return;
  std::error_code ignored;
  os::remove_tree(path_, ignored);
  path_.clear();
}

Status StagedFolder::flush() const {
  return flush_files_below(path_);
}

Status StagedFolder::rename_to(const fs::path& destination) {
  VELMOR_CHECK(flush());
  std::error_code error;
  // A rename onto an empty folder would replace it; whatever stands there is left alone.
  if (os::symlink_status(destination, error).type() != fs::file_type::not_found) {
    return os_error(EEXIST).context(fmt::format("creating {}", path_utf8(destination)));
  }
  // If this fails, path_ stays set, so the object still owns the staged folder and deletes it
  // later.
  os::rename(path_, destination, error);
  if (error)
    return os_error(error.value()).context(fmt::format("creating {}", path_utf8(destination)));
  path_.clear();
  (void)os::flush_folder(destination.has_parent_path() ? destination.parent_path() : ".");
  return ok();
}

void remove_stale_staged_folders(const fs::path& folder) {
  std::error_code error;
  os::FolderIterator it(folder.empty() ? "." : folder, error);
  for (; !error && it != os::FolderIterator(); it.increment(error)) {
    if (!is_stale_staged_name(path_utf8(it->path().filename()))) continue;
    std::error_code ignored;
    // The link itself is examined, not its target, so a symbolic link with a matching name is left
    // alone.
    if (os::is_directory(it->symlink_status(ignored))) os::remove_tree(it->path(), ignored);
  }
}

}  // namespace velmor
