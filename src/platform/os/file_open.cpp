#include "os/file.hpp"

#include <fcntl.h>

#include <cerrno>

#ifdef _WIN32
#include <io.h>

#include <cstdint>
#include <optional>

#include "os/owner_only_access.hpp"
#include "os/private_access.hpp"
#include "os/windows_api.hpp"
#endif

namespace velmor::os {

OpenFlags open_flags_from_c(int c_flags) {
  OpenFlags flags{};
  switch (c_flags & O_ACCMODE) {
    case O_WRONLY:
      flags = OpenFlags::write;
      break;
    case O_RDWR:
      flags = OpenFlags::read | OpenFlags::write;
      break;
    default:
      flags = OpenFlags::read;
      break;
  }
  if ((c_flags & O_APPEND) != 0) flags = flags | OpenFlags::append;
  if ((c_flags & O_CREAT) != 0) flags = flags | OpenFlags::create;
  if ((c_flags & O_EXCL) != 0) flags = flags | OpenFlags::exclusive;
  if ((c_flags & O_TRUNC) != 0) flags = flags | OpenFlags::truncate;
  return flags;
}

#ifdef _WIN32

namespace {

DWORD creation_of(OpenFlags flags) {
  const bool create = has_flag(flags, OpenFlags::create);
  const bool truncate = has_flag(flags, OpenFlags::truncate);
  if (create && has_flag(flags, OpenFlags::exclusive)) return CREATE_NEW;
  if (create) return truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
  return truncate ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

}  // namespace

// The file is opened with CreateFileW rather than _wopen so that others may rename or remove it
// while it is open (FILE_SHARE_DELETE), as on POSIX systems: an atomic replace of a file a reader
// holds then succeeds. The handle is not inheritable, and the descriptor made from it is binary.
// Windows has no FIFOs on disk and no controlling terminal, so non_blocking and no_terminal change
// nothing there. The mode bits are not kept; bits that give group and others nothing make a new
// file with an access list for its owner alone, in the same step (an existing file keeps its
// list, as it keeps its bits on POSIX systems).
Opened open_file(const std::filesystem::path& path, OpenFlags flags, std::uint32_t mode) {
  const bool writes = has_flag(flags, OpenFlags::write);
  DWORD access = 0;
  if (has_flag(flags, OpenFlags::read) || !writes) access |= GENERIC_READ;
  if (writes) access |= GENERIC_WRITE;
  // A folder opens only with backup semantics; it is then refused by what its status says, as on
  // POSIX systems. Without following, a symbolic link (a reparse point) is opened itself.
  DWORD attributes = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS;
  if (has_flag(flags, OpenFlags::no_follow)) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  std::optional<OwnerOnlyAccess> owner_only;
  SECURITY_ATTRIBUTES* security = nullptr;
  if (has_flag(flags, OpenFlags::create) && owner_only_mode(mode)) {
    security = owner_only.emplace(OwnerOnlyAccess::Kind::file).attributes();
    if (security == nullptr) return {-1, owner_only->error()};
  }
  HANDLE handle = CreateFileW(system_name(path).c_str(), access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, security,
                              creation_of(flags), attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED && names_folder(system_name(path).c_str())) return {-1, EISDIR};
    // Another program holds the file open and shares it with nobody: no access of ours is
    // missing, so it is told apart from a denial (EBUSY, as a replace past such a holder says).
    if (code == ERROR_SHARING_VIOLATION) return {-1, EBUSY};
    return {-1, errno_for_path(code, path.c_str())};
  }
  if (has_flag(flags, OpenFlags::no_follow)) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      CloseHandle(handle);
      return {-1, ELOOP};
    }
  }
  // A folder opened for writing is refused, as POSIX systems refuse it (EISDIR): backup semantics
  // let the open itself succeed, and every write would then fail.
  if (writes) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(handle);
      return {-1, EISDIR};
    }
  }
  int crt_flags = _O_BINARY | _O_NOINHERIT;
  if (!writes) crt_flags |= _O_RDONLY;
  if (has_flag(flags, OpenFlags::append)) crt_flags |= _O_APPEND;
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), crt_flags);
  if (fd < 0) {
    CloseHandle(handle);
    return {-1, EMFILE};
  }
  return {fd, 0};
}

// Nothing opens without blocking on Windows (see open_file).
int make_blocking(int /*fd*/) {
  return 0;
}

#else

Opened open_file(const std::filesystem::path& path, OpenFlags flags, std::uint32_t mode) {
  int c_flags = O_RDONLY;
  if (has_flag(flags, OpenFlags::write)) {
    c_flags = has_flag(flags, OpenFlags::read) ? O_RDWR : O_WRONLY;
  }
  if (has_flag(flags, OpenFlags::append)) c_flags |= O_APPEND;
  if (has_flag(flags, OpenFlags::create)) c_flags |= O_CREAT;
  if (has_flag(flags, OpenFlags::exclusive)) c_flags |= O_EXCL;
  if (has_flag(flags, OpenFlags::truncate)) c_flags |= O_TRUNC;
  if (has_flag(flags, OpenFlags::no_follow)) c_flags |= O_NOFOLLOW;
  if (has_flag(flags, OpenFlags::non_blocking)) c_flags |= O_NONBLOCK;
  if (has_flag(flags, OpenFlags::no_terminal)) c_flags |= O_NOCTTY;
  const int fd = ::open(path.c_str(), c_flags | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return {-1, errno};
  return {fd, 0};
}

int make_blocking(int fd) {
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

#endif

}  // namespace velmor::os
