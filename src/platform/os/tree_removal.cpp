#include "os/tree_removal.hpp"

#include <cerrno>

#ifdef _WIN32
#include <string>
#include <string_view>
#include <vector>

#include "os/windows_api.hpp"
#endif

namespace velmor::os {
namespace fs = std::filesystem;

#ifdef _WIN32
namespace {

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

bool gone(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// The names in `folder` with their attributes, "." and ".." left out: 0 or the error number.
int list_folder(const fs::path& folder, std::vector<std::pair<fs::path, DWORD>>& entries) {
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW(system_name(folder / L"*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    return gone(code) ? 0 : errno_from_windows(code);
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.emplace_back(folder / std::wstring(name), found.dwFileAttributes);
  } while (::FindNextFileW(search, &found));
  const DWORD ended = ::GetLastError();
  ::FindClose(search);
  return ended == ERROR_NO_MORE_FILES ? 0 : errno_from_windows(ended);
}

// Removes `path`, whose attributes are `attributes`, and all it holds that can go; a name that
// went in the meantime counts as removed by someone else. 0 or the first error number.
int remove_entry(const fs::path& path, DWORD attributes, std::uintmax_t& removed) {
  const std::wstring name = system_name(path);
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A link or junction to a folder is a folder entry of its own: removing it leaves its target.
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (folder && !link) {
    std::vector<std::pair<fs::path, DWORD>> entries;
    if (const int failed = list_folder(path, entries)) return failed;
    // Every entry is tried, so all that can go goes; the first failure is the answer.
    int first_failure = 0;
    for (const auto& [inner, inner_attributes] : entries) {
      const int failed = remove_entry(inner, inner_attributes, removed);
      if (first_failure == 0) first_failure = failed;
    }
    if (first_failure != 0) return first_failure;
  }
  if (folder ? ::RemoveDirectoryW(name.c_str()) : ::DeleteFileW(name.c_str())) {
    ++removed;
    return 0;
  }
  const DWORD code = ::GetLastError();
  return gone(code) ? 0 : errno_for_path(code, name.c_str());
}

}  // namespace

std::uintmax_t remove_tree(const fs::path& path, std::error_code& error) {
  error.clear();
  const std::wstring name = system_name(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == kNoAttributes) {
    const DWORD code = ::GetLastError();
    if (gone(code)) return 0;
    error = std::error_code(errno_for_path(code, name.c_str()), std::generic_category());
    return static_cast<std::uintmax_t>(-1);
  }
  std::uintmax_t removed = 0;
  if (const int failed = remove_entry(path, attributes, removed)) {
    error = std::error_code(failed, std::generic_category());
    return static_cast<std::uintmax_t>(-1);
  }
  return removed;
}

#else

std::uintmax_t remove_tree(const fs::path& path, std::error_code& error) {
  return fs::remove_all(path, error);
}

#endif

}  // namespace velmor::os
