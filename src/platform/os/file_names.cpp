#include "os/file.hpp"

#include <cerrno>

#ifdef _WIN32
#include <cstring>
#include <string>
#include <vector>

#include "os/windows_api.hpp"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace velmor::os {

#ifdef _WIN32

namespace {

// FILE_RENAME_INFO as Windows 10 reads it for FileRenameInfoEx: flags in place of the old
// ReplaceIfExists byte.
struct RenameInfoEx {
  DWORD flags;
  HANDLE root;
  DWORD name_bytes;
  WCHAR name[1];
};
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// Renames with POSIX semantics (Windows 10 1607 and later): the name moves even while another
// program holds the old target open with delete sharing, which keeps reading the old file. False,
// with the system's error, where the system or its file system does not have it.
bool rename_over_open_target(const std::wstring& from, const std::wstring& to) {
  HANDLE file = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::size_t name_bytes = to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(RenameInfoEx) + name_bytes, 0);
  auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
  info->flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  info->root = nullptr;
  info->name_bytes = static_cast<DWORD>(name_bytes);
  std::memcpy(info->name, to.data(), name_bytes);
  const BOOL renamed =
      SetFileInformationByHandle(file, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size()));
  const DWORD code = GetLastError();
  CloseHandle(file);
  SetLastError(code);
  return renamed != FALSE;
}

}  // namespace

// Another program that holds the target open (an editor, a virus scanner, an indexer) blocks a
// plain replace: the POSIX-semantics rename moves the name past a holder that shares deletion;
// past one that does not, no call can (ReplaceFileW too needs to delete the old file, and may
// leave the name empty when it cannot), so the replace is tried again while the holder lets go
// within a moment. A target still held then is answered with EBUSY, which callers tell as
// another program having the file open; the target is left whole. A file moved onto a folder is
// refused as POSIX systems refuse it (EISDIR), at once: Windows says only that access is denied,
// which no wait changes.
int replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  constexpr int kAttempts = 10;
  const std::wstring source = system_name(from);
  const std::wstring target = system_name(to);
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return 0;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED && names_folder(target.c_str()) &&
        !names_folder(source.c_str())) {
      return EISDIR;
    }
    const bool held = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
    if (!held) return errno_for_path(code, to.c_str());
    if (rename_over_open_target(source, target)) return 0;
    if (attempt == kAttempts) return EBUSY;
    Sleep(static_cast<DWORD>(attempt) * 10);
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
