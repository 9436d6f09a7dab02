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

// A FILETIME (100 ns steps since 1601) as nanoseconds since 1970; 0 before 1970.
std::int64_t nanoseconds_since_1970(LARGE_INTEGER time) {
  constexpr std::int64_t kSteps1601To1970 = 116444736000000000;
  return time.QuadPart <= kSteps1601To1970 ? 0 : (time.QuadPart - kSteps1601To1970) * 100;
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
      status = FileStatus{.kind = FileKind::pipe, .mode_bits = 0666};
      return 0;
    case FILE_TYPE_CHAR:
      status = FileStatus{.kind = FileKind::character_device, .mode_bits = 0666};
      return 0;
    case FILE_TYPE_DISK:
      break;
    default:
      if (GetLastError() != NO_ERROR) return errno_from_windows(GetLastError());
      status = FileStatus{};
      return 0;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return errno_from_windows(GetLastError());
  FILE_BASIC_INFO times{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times)) {
    return errno_from_windows(GetLastError());
  }
  status = FileStatus{.kind = kind_of_attributes(info.dwFileAttributes),
                      .size = size_of(info.nFileSizeHigh, info.nFileSizeLow),
                      .mode_bits = mode_bits_of(info.dwFileAttributes),
                      .device = info.dwVolumeSerialNumber,
                      .file_id = size_of(info.nFileIndexHigh, info.nFileIndexLow),
                      .modified_ns = nanoseconds_since_1970(times.LastWriteTime),
                      .changed_ns = nanoseconds_since_1970(times.ChangeTime)};
  return 0;
}

}  // namespace

bool permission_bits_kept() {
  return false;
}

int status_of(int fd, FileStatus& status) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  return status_of_handle(handle, status);
}

int status_of_content(int fd, FileStatus& status) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  if (GetFileType(handle) != FILE_TYPE_DISK) return status_of_handle(handle, status);
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
    return errno_from_windows(GetLastError());
  }
  status = FileStatus{.kind = kind_of_attributes(basic.FileAttributes),
                      .size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart),
                      .mode_bits = mode_bits_of(basic.FileAttributes),
                      .modified_ns = nanoseconds_since_1970(basic.LastWriteTime),
                      .changed_ns = nanoseconds_since_1970(basic.ChangeTime)};
  return 0;
}

int status_of(const std::filesystem::path& path, FileStatus& status, bool follow_links) {
  // Opened for its attributes only; without following, a link's own entry is opened.
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle = CreateFileW(system_name(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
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

std::int64_t nanoseconds_since_1970(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileStatus status_from(const struct stat& info) {
  return FileStatus{.kind = kind_of_mode(info.st_mode),
                    .size = static_cast<std::uint64_t>(info.st_size),
                    .mode_bits = static_cast<std::uint32_t>(info.st_mode & 07777),
                    .device = static_cast<std::uint64_t>(info.st_dev),
                    .file_id = static_cast<std::uint64_t>(info.st_ino),
                    .modified_ns = nanoseconds_since_1970(info.st_mtim),
                    .changed_ns = nanoseconds_since_1970(info.st_ctim)};
}

}  // namespace

bool permission_bits_kept() {
  return true;
}

int status_of(int fd, FileStatus& status) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  status = status_from(info);
  return 0;
}

int status_of_content(int fd, FileStatus& status) {
  const int error = status_of(fd, status);
  status.device = 0;
  status.file_id = 0;
  return error;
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
