/*
 * Walks the entries directly inside a folder and hands each to the visitor with its name, size and
 * time of last change, skipping "." and "..". A symbolic link carries its target's size and time,
 * or its own when the target cannot be reached. Entries come in the order the system gives them,
 * and the visitor runs while the folder is still open. False means the listing could not be
 * started.
 */
#include "platform/folder_listing.hpp"

#ifdef _WIN32
#include "os/windows_api.hpp"

#include <string>

#include "os/file.hpp"
#include "platform/win32_text.hpp"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace velmor::platform {

#ifdef _WIN32

namespace {

// 100 ns steps from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kFileTimeSteps1601To1970 = 116444736000000000;

void set_modified_from_steps(std::int64_t steps_since_1601, ListedEntry& entry) {
  const std::int64_t steps = steps_since_1601 - kFileTimeSteps1601To1970;
  constexpr std::int64_t kStepsPerSecond = 10'000'000;
  // Division rounds toward zero, so a time before 1970 can leave a negative rest, which the
  // unsigned nanoseconds cannot hold; borrowing a second mends that. For -15,000,000 steps, -1 s
  // and -5,000,000 become -2 s and 5,000,000 steps, or 500,000,000 ns.
  std::int64_t seconds = steps / kStepsPerSecond;
  std::int64_t rest = steps % kStepsPerSecond;
  if (rest < 0) {
    rest += kStepsPerSecond;
    --seconds;
  }
  entry.modified_seconds = seconds;
  entry.modified_nanoseconds = static_cast<std::uint32_t>(rest * 100);
}

// A symbolic link (a reparse point) is listed as itself: what it leads to is looked up by name,
// and the link's own data kept when it leads nowhere.
void follow_link(const std::filesystem::path& path, ListedEntry& entry) {
  os::FileStatus status;
  if (os::status_of(path, status, true) != 0) return;
  entry.size = status.size;
  constexpr std::int64_t kBillion = 1'000'000'000;
  entry.modified_seconds = status.modified_ns / kBillion;
  entry.modified_nanoseconds = static_cast<std::uint32_t>(status.modified_ns % kBillion);
}

}  // namespace

bool list_folder_with_status(const std::filesystem::path& folder,
                             const std::function<void(const ListedEntry&)>& visit) {
  WIN32_FIND_DATAW found{};
  HANDLE search =
      ::FindFirstFileExW(os::system_name(folder / L"*").c_str(), FindExInfoBasic, &found,
                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  // Finding no match at all, as in an empty drive root, which has no "." entry, counts as a folder
  // listed with nothing in it.
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::wstring_view wide = found.cFileName;
    // In a do-while loop, continue still evaluates the condition, so the search moves on to the
    // next entry.
    if (wide == L"." || wide == L"..") continue;
    const std::string name = win32::utf8_of_wide(wide);
    ListedEntry entry;
    entry.name = name;
    // The size comes in two 32-bit halves: high 1 and low 0 make 4,294,967,296 bytes. Widening
    // before the shift keeps the high half.
    entry.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    set_modified_from_steps(
        (static_cast<std::int64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
            found.ftLastWriteTime.dwLowDateTime,
        entry);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      follow_link(folder / std::wstring(wide), entry);
    }
    visit(entry);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return true;
}

#else

bool list_folder_with_status(const std::filesystem::path& folder,
                             const std::function<void(const ListedEntry&)>& visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  // This descriptor belongs to dir and is closed by closedir, so it must not be closed separately.
  const int fd = ::dirfd(dir);
  while (const struct dirent* found = ::readdir(dir)) {
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // The first call follows a link; the second describes the link itself when its target is gone.
    // An entry failing both, such as one deleted since readdir returned it, is left out.
    if (::fstatat(fd, found->d_name, &st, 0) != 0 &&
        ::fstatat(fd, found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    ListedEntry entry;
    entry.name = name;
    entry.size = static_cast<std::uint64_t>(st.st_size < 0 ? 0 : st.st_size);
    entry.modified_seconds = st.st_mtim.tv_sec;
    entry.modified_nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    visit(entry);
  }
  ::closedir(dir);
  return true;
}

#endif

}  // namespace velmor::platform
