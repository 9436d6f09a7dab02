#include "os/file.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#ifdef _WIN32
#include <io.h>

#include <algorithm>
#include <mutex>

#include "os/owner_only_access.hpp"
#include "os/private_access.hpp"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmor::os {

#ifdef _WIN32

namespace {

// The C library moves at most an int's count in one call.
unsigned int one_call_count(std::size_t size) {
  return static_cast<unsigned int>(std::min<std::size_t>(size, std::size_t{1} << 30));
}

// A positioned read or write: `move(handle, at, moved)` (ReadFile or WriteFile with `at` holding
// the offset) on the descriptor's handle. The count, 0 at the end of the file, or -1 with errno
// set.
template <typename Move>
std::ptrdiff_t move_at(int fd, std::uint64_t offset, Move&& move) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xffffffffU);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD moved = 0;
  if (!move(handle, at, moved)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    errno = errno_from_windows(code);
    return -1;
  }
  return static_cast<std::ptrdiff_t>(moved);
}

}  // namespace

std::ptrdiff_t read(int fd, void* data, std::size_t size) {
  return ::_read(fd, data, one_call_count(size));
}

std::ptrdiff_t write(int fd, const void* data, std::size_t size) {
  return ::_write(fd, data, one_call_count(size));
}

std::ptrdiff_t read_at(int fd, void* data, std::size_t size, std::uint64_t offset) {
  return move_at(fd, offset, [&](HANDLE handle, OVERLAPPED& at, DWORD& moved) {
    return ReadFile(handle, data, one_call_count(size), &moved, &at) != 0;
  });
}

std::ptrdiff_t write_at(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return move_at(fd, offset, [&](HANDLE handle, OVERLAPPED& at, DWORD& moved) {
    return WriteFile(handle, data, one_call_count(size), &moved, &at) != 0;
  });
}

int resize_file(int fd, std::uint64_t size) {
  return ::_chsize_s(fd, static_cast<long long>(size));
}

int close(int fd) {
  return ::_close(fd) == 0 ? 0 : errno;
}

int flush_to_disk(int fd) {
  return ::_commit(fd) == 0 ? 0 : errno;
}

// A rename made with MOVEFILE_WRITE_THROUGH is on disk when it returns (replace_file).
int flush_folder(const std::filesystem::path& /*folder*/) {
  return 0;
}

// Windows has no permission bits. Bits that give group and others nothing narrow the file's access
// list to its owner alone, through a second handle that may change the list, unless it is already
// so; other bits leave the list as it is (it is never widened).
int set_mode_bits(int fd, std::uint32_t mode) {
  if (!owner_only_mode(mode)) return 0;
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return errno_from_windows(GetLastError());
  const auto kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                        ? OwnerOnlyAccess::Kind::folder
                        : OwnerOnlyAccess::Kind::file;
  HANDLE changer = ReOpenFile(handle, READ_CONTROL | WRITE_DAC,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              FILE_FLAG_BACKUP_SEMANTICS);
  if (changer == INVALID_HANDLE_VALUE) return errno_from_windows(GetLastError());
  // A file already its owner's alone (made so by open_file) keeps the list it has.
  const OthersAccess others = open_to_others(changer);
  const int error = others.error == 0 && !others.open ? 0 : make_owner_only(changer, kind);
  CloseHandle(changer);
  return error;
}

int standard_input() {
  static std::once_flag binary;
  std::call_once(binary, [] { (void)::_setmode(0, _O_BINARY); });
  return 0;
}

#else

std::ptrdiff_t read(int fd, void* data, std::size_t size) {
  return ::read(fd, data, size);
}

std::ptrdiff_t write(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}

std::ptrdiff_t read_at(int fd, void* data, std::size_t size, std::uint64_t offset) {
  return ::pread(fd, data, size, static_cast<off_t>(offset));
}

std::ptrdiff_t write_at(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return ::pwrite(fd, data, size, static_cast<off_t>(offset));
}

int resize_file(int fd, std::uint64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int close(int fd) {
  return ::close(fd) == 0 ? 0 : errno;
}

int flush_to_disk(int fd) {
  return ::fsync(fd) == 0 ? 0 : errno;
}

int flush_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

int set_mode_bits(int fd, std::uint32_t mode) {
  return ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int keep_access_of(const std::filesystem::path& replaced, int fd) {
  FileStatus old;
  if (const int error = status_of(replaced, old, true); error != 0) return error;
  return set_mode_bits(fd, old.mode_bits);
}

int standard_input() {
  return STDIN_FILENO;
}

#endif

}  // namespace velmor::os
