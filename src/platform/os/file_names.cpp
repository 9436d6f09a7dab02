#include "os/file.hpp"

#include <cerrno>

#ifdef _WIN32
#include "os/windows_api.hpp"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace velmor::os {

#ifdef _WIN32

// A virus scanner or an indexer that has just opened the target or the new file without sharing
// it blocks the replace for a moment; it is tried again before the failure is answered. A file
// moved onto a folder is refused as POSIX systems refuse it (EISDIR), at once: Windows says only
// that access is denied, which no wait changes.
int replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  constexpr int kAttempts = 10;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(system_name(from).c_str(), system_name(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return 0;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED && names_folder(system_name(to).c_str()) &&
        !names_folder(system_name(from).c_str())) {
      return EISDIR;
    }
    const bool held = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
    if (!held || attempt == kAttempts) return errno_for_path(code, to.c_str());
    Sleep(static_cast<DWORD>(10 * attempt));
  }
}

int link_file(const std::filesystem::path& existing, const std::filesystem::path& added) {
  if (CreateHardLinkW(system_name(added).c_str(), system_name(existing).c_str(), nullptr)) return 0;
  return errno_from_windows(GetLastError());
}

int remove_file(const std::filesystem::path& path) {
  if (DeleteFileW(system_name(path).c_str())) return 0;
  return errno_from_windows(GetLastError());
}

// Windows has no call that swaps two names in one step.
int exchange_names(const std::filesystem::path& /*first*/,
                   const std::filesystem::path& /*second*/) {
  return ENOTSUP;
}

#else

int replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int link_file(const std::filesystem::path& existing, const std::filesystem::path& added) {
  return ::link(existing.c_str(), added.c_str()) == 0 ? 0 : errno;
}

int remove_file(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int exchange_names(const std::filesystem::path& first, const std::filesystem::path& second) {
#ifdef RENAME_EXCHANGE
  return ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0
             ? 0
             : errno;
#else
  (void)first;
  (void)second;
  return ENOTSUP;
#endif
}

#endif

}  // namespace velmor::os
