#include "os/folder_iterator.hpp"

#include <cerrno>

#ifdef _WIN32
#include <string_view>

#include "os/windows_api.hpp"
#endif

namespace velmor::os {
namespace fs = std::filesystem;
namespace {

#ifdef _WIN32

// Lists by FindFirstFileExW on the long-path form. An entry is looked at by its full name, as the
// C library's listing leaves every entry's kind to be looked up.
int list_entries(const fs::path& folder, fs::directory_options options,
                 std::vector<fs::directory_entry>& entries) {
  WIN32_FIND_DATAW found{};
  const fs::path pattern = (folder.empty() ? fs::path(L".") : folder) / L"*";
  HANDLE search = ::FindFirstFileExW(system_name(pattern).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return 0;  // a drive's root with nothing in it
    if (code == ERROR_ACCESS_DENIED &&
        (options & fs::directory_options::skip_permission_denied) != fs::directory_options::none) {
      return 0;
    }
    if (code == ERROR_DIRECTORY) return ENOTDIR;
    return errno_from_windows(code);
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    std::error_code unseen;
    entries.emplace_back(folder / std::wstring(name), unseen);
  } while (::FindNextFileW(search, &found));
  const DWORD ended = ::GetLastError();
  ::FindClose(search);
  return ended == ERROR_NO_MORE_FILES ? 0 : errno_from_windows(ended);
}

#else

int list_entries(const fs::path& folder, fs::directory_options options,
                 std::vector<fs::directory_entry>& entries) {
  std::error_code error;
  fs::directory_iterator it(folder, options, error);
  for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  return error ? error.value() : 0;
}

#endif

}  // namespace

FolderIterator::FolderIterator(const fs::path& folder, std::error_code& error)
    : FolderIterator(folder, fs::directory_options::none, error) {}

FolderIterator::FolderIterator(const fs::path& folder, fs::directory_options options,
                               std::error_code& error) {
  error.clear();
  auto entries = std::make_shared<std::vector<fs::directory_entry>>();
  if (const int failed = list_entries(folder, options, *entries); failed != 0) {
    error = std::error_code(failed, std::generic_category());
    return;
  }
  if (!entries->empty()) entries_ = std::move(entries);
}

FolderIterator& FolderIterator::increment(std::error_code& error) {
  error.clear();
  return ++*this;
}

FolderIterator& FolderIterator::operator++() {
  if (entries_ && ++at_ == entries_->size()) {
    entries_.reset();
    at_ = 0;
  }
  return *this;
}

}  // namespace velmor::os
