#include "os/file.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#ifdef _WIN32
#include <io.h>

#include "os/windows_api.hpp"
#else
#include <sys/file.h>
#include <sys/sysmacros.h>
#endif

namespace velmor::os {

#ifdef _WIN32

namespace {

// The byte locked: far past anything a file holds, so that the lock keeps out other lockers
// without keeping anyone from the file's bytes (a Windows lock refuses reads and writes of what it
// covers to every other handle).
constexpr std::uint64_t kLockedByte = std::uint64_t{1} << 62;

}  // namespace

int lock_whole_file(int fd, bool wait) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(kLockedByte & 0xffffffffU);
  at.OffsetHigh = static_cast<DWORD>(kLockedByte >> 32);
  const DWORD how = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (LockFileEx(handle, how, 0, 1, 0, &at)) return 0;
  const DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return EWOULDBLOCK;
  return errno_from_windows(code);
}

std::string lock_list_identity(const FileStatus& status) {
  char text[48];
  std::snprintf(text, sizeof text, "%08" PRIx64 ":%" PRIu64, status.device, status.file_id);
  return text;
}

#else

int lock_whole_file(int fd, bool wait) {
  const int how = wait ? LOCK_EX : LOCK_EX | LOCK_NB;
  while (::flock(fd, how) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

std::string lock_list_identity(const FileStatus& status) {
  const auto device = static_cast<dev_t>(status.device);
  char text[64];
  std::snprintf(text, sizeof text, "%02x:%02x:%" PRIu64, major(device), minor(device),
                status.file_id);
  return text;
}

#endif

}  // namespace velmor::os
