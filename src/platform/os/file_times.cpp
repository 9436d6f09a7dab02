/*
 * Sets a file's access and modification times to one moment, returning 0 or an error number.
 */
#include "os/file_times.hpp"

#include <cerrno>

#ifdef _WIN32
#include "os/windows_api.hpp"
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace velmor::os {

#ifdef _WIN32

int set_file_times(const std::filesystem::path& path, std::int64_t ns_since_1970) {
  // A FILETIME counts 100 ns steps since 1601.
  constexpr std::int64_t kSteps1601To1970 = 116444736000000000;
  // 1500000000 ns is 15000000 steps, giving 116444736015000000; anything finer than 100 ns is
  // dropped.
  const std::int64_t steps = kSteps1601To1970 + ns_since_1970 / 100;
  FILETIME when;
  when.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(steps) & 0xFFFFFFFFU);
  when.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(steps) >> 32);
  // Backup semantics are needed to open a folder.
  HANDLE file = CreateFileW(system_name(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return errno_from_windows(GetLastError());
  // The null pointer leaves the creation time alone.
  const bool set = SetFileTime(file, nullptr, &when, &when) != 0;
  // Read before `CloseHandle` can change it.
  const int error = set ? 0 : errno_from_windows(GetLastError());
  CloseHandle(file);
  return error;
}

#else

int set_file_times(const std::filesystem::path& path, std::int64_t ns_since_1970) {
  timespec when{};
  // 1500000000 splits into 1 second and 500000000 ns.
  when.tv_sec = static_cast<time_t>(ns_since_1970 / 1000000000);
  when.tv_nsec = static_cast<long>(ns_since_1970 % 1000000000);
  const timespec times[2] = {when, when};
  // Without flags, a link is followed.
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
}

#endif

}  // namespace velmor::os
