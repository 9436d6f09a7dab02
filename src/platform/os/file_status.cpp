#include "os/file.hpp"

#include <cerrno>
#include <cstdint>

#ifdef _WIN32
#include <io.h>

#include "os/windows_api.hpp"
#else
#include <sys/stat.h>
#endif

namespace velmor::os {

#ifdef _WIN32

namespace {

std::uint64_t size_of(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// The kind from a file's attributes; a reparse point is a link only where it was not followed.
FileKind kind_of_attributes(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FileKind::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::folder;
  return FileKind::regular;
}

// Read-only files show as 0444, others as 0666, as the C library's stat shows them.
std::uint32_t mode_bits_of(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
}

int status_of_handle(HANDLE handle, FileStatus& status) {
  switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE:
      status = {FileKind::pipe, 0, 0666};
      return 0;
    case FILE_TYPE_CHAR:
      status = {FileKind::character_device, 0, 0666};
      return 0;
    case FILE_TYPE_DISK:
      break;
    default:
      if (GetLastError() != NO_ERROR) return errno_from_windows(GetLastError());
      status = {FileKind::other, 0, 0};
      return 0;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return errno_from_windows(GetLastError());
  status = {kind_of_attributes(info.dwFileAttributes),
            size_of(info.nFileSizeHigh, info.nFileSizeLow), mode_bits_of(info.dwFileAttributes)};
  return 0;
}

}  // namespace

int status_of(int fd, FileStatus& status) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  return status_of_handle(handle, status);
}

int status_of(const std::filesystem::path& path, FileStatus& status, bool follow_links) {
  if (!follow_links) {
    // The name's own entry, read without opening it.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
      return errno_from_windows(GetLastError());
    }
    status = {kind_of_attributes(data.dwFileAttributes),
              size_of(data.nFileSizeHigh, data.nFileSizeLow), mode_bits_of(data.dwFileAttributes)};
    return 0;
  }
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return errno_from_windows(GetLastError());
  const int error = status_of_handle(handle, status);
  CloseHandle(handle);
  return error;
}

#else

namespace {

FileKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::folder;
  if (S_ISFIFO(mode)) return FileKind::pipe;
  if (S_ISCHR(mode)) return FileKind::character_device;
  if (S_ISBLK(mode)) return FileKind::block_device;
  if (S_ISSOCK(mode)) return FileKind::socket;
  if (S_ISLNK(mode)) return FileKind::link;
  return FileKind::other;
}

FileStatus status_from(const struct stat& info) {
  return {kind_of_mode(info.st_mode), static_cast<std::uint64_t>(info.st_size),
          static_cast<std::uint32_t>(info.st_mode & 07777)};
}

}  // namespace

int status_of(int fd, FileStatus& status) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  status = status_from(info);
  return 0;
}

int status_of(const std::filesystem::path& path, FileStatus& status, bool follow_links) {
  struct stat info {};
  const int done = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (done != 0) return errno;
  status = status_from(info);
  return 0;
}

#endif

}  // namespace velmor::os
