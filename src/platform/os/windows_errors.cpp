/*
 * Translates Windows error codes into errno numbers. errno_from_windows goes by the code alone,
 * while errno_for_path looks at the path first and falls back to that table. names_folder stands
 * apart and asks the file system about a path.
 */
#ifdef _WIN32

#include <cerrno>
#include <cstddef>

#include "os/windows_api.hpp"

namespace velmor::os {

int errno_from_windows(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_PRIVILEGE_NOT_HELD:
      return EPERM;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_TOO_MANY_LINKS:
      return EMLINK;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return ENOTSUP;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_BUSY:
    case ERROR_DRIVE_LOCKED:
      return EBUSY;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return EIO;
  }
}

// Windows can report an overlong name as invalid or not found, so for those codes the path itself
// is measured: one component above 255 UTF-16 units gives ENAMETOOLONG instead of EINVAL or
// ENOENT.
int errno_for_path(DWORD code, const wchar_t* path) {
  constexpr std::size_t kLongestName = 255;
  if (code == ERROR_INVALID_NAME || code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) {
    std::size_t run = 0;
    for (const wchar_t* at = path; *at != L'\0'; ++at) {
      // A separator restarts the count, so a folder name of 200 characters followed by a file name
      // of 100 peaks at 200 and passes.
      run = (*at == L'\\' || *at == L'/') ? 0 : run + 1;
      if (run > kLongestName) return ENAMETOOLONG;
    }
  }
  return errno_from_windows(code);
}

// False also when the attributes cannot be read, as for a missing path: the failure value has the
// directory bit set too, so it must be ruled out.
bool names_folder(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace velmor::os

#endif
