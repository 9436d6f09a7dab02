/*
 * Lists a folder in full when the iterator is built, then steps through the list in memory.
 * `list_entries` fills a vector of entries, the iterator holds it by shared pointer with an index,
 * and an iterator without a list is at the end. Since the folder is not read again, later changes
 * to it do not show up in the walk. On Windows an entry also carries the kind the search gave it,
 * which answers many status questions without another lookup; elsewhere it wraps the library's
 * entry.
 */
#include "os/folder_iterator.hpp"

#include <cerrno>

#include "os/file_system.hpp"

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
// The entry's own kind from what the search found: a symbolic link or a junction is a link; any
// other reparse point (a file kept in the cloud) is the file or folder it shows.
fs::file_type own_type_of(const WIN32_FIND_DATAW& found) {
  const DWORD attributes = found.dwFileAttributes;
  // The tag field is meaningful only with the reparse attribute, so that is tested first.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
       found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)) {
    return fs::file_type::symlink;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? fs::file_type::directory
                                                      : fs::file_type::regular;
}

int list_entries(const fs::path& folder, fs::directory_options options,
                 std::vector<FolderEntry>& entries) {
  WIN32_FIND_DATAW found{};
  // An empty folder name searches the current folder, but the entries below are still built from
  // the empty name and come out as bare names.
  const fs::path pattern = (folder.empty() ? fs::path(L".") : folder) / L"*";
  // The basic level leaves out the short 8.3 names, and the large fetch reads more entries at a
  // time; both speed up big folders.
  HANDLE search = ::FindFirstFileExW(system_name(pattern).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return 0;  // a drive's root with nothing in it
    // With this option a folder that may not be read looks like an empty one.
    if (code == ERROR_ACCESS_DENIED &&
        (options & fs::directory_options::skip_permission_denied) != fs::directory_options::none) {
      return 0;
    }
    if (code == ERROR_DIRECTORY) return ENOTDIR;
    return errno_from_windows(code);
  }
  // The opening search has already found the first entry, so it is handled before the next is
  // asked for. `continue` jumps to the loop's condition and so still moves on.
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back(FolderEntry::listed(folder / std::wstring(name), own_type_of(found)));
  } while (::FindNextFileW(search, &found));
  // Taken before `FindClose` can change it. Running out of entries is the normal end; any other
  // code means the listing broke off.
  const DWORD ended = ::GetLastError();
  ::FindClose(search);
  return ended == ERROR_NO_MORE_FILES ? 0 : errno_from_windows(ended);
}

#else

int list_entries(const fs::path& folder, fs::directory_options options,
                 std::vector<FolderEntry>& entries) {
  std::error_code error;
  fs::directory_iterator it(folder, options, error);
  // The error is tested before each entry, so a failed step ends the loop without another read.
  for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
    entries.push_back(FolderEntry::listed(*it));
  }
  return error ? error.value() : 0;
}

#endif

}  // namespace

#ifdef _WIN32

FolderEntry::FolderEntry(fs::path path) : path_(std::move(path)) {}
// Only the name is taken over, not what the library's entry had cached.
FolderEntry::FolderEntry(const fs::directory_entry& entry) : path_(entry.path()) {}

// The way for the listing to attach a kind to an entry; `status` and `symlink_status` then answer
// from it.
FolderEntry FolderEntry::listed(fs::path path, fs::file_type own_type) {
  FolderEntry entry(std::move(path));
  entry.own_type_ = own_type;
  return entry;
}

const fs::path& FolderEntry::path() const noexcept {
  return path_;
}

// A file or a folder is what it was listed as; a link is followed, and an entry made from a name
// alone is looked at.
fs::file_status FolderEntry::status(std::error_code& error) const {
  if (own_type_ == fs::file_type::regular || own_type_ == fs::file_type::directory) {
    error.clear();
    // No permissions are given, so they read as unknown. A file deleted since the listing still
    // shows its listed kind.
    return fs::file_status(own_type_);
  }
  return os::status(path_, error);
}

fs::file_status FolderEntry::symlink_status(std::error_code& error) const {
  // Without a listed kind the disk is asked. With one, a link is reported as a link, where
  // `status` would follow it.
  if (own_type_ == fs::file_type::none) return os::symlink_status(path_, error);
  error.clear();
  return fs::file_status(own_type_);
}

fs::file_status FolderEntry::status() const {
  std::error_code error;
  // The bare name finds the member function, which keeps the library's function of the same name
  // out of the lookup.
  const fs::file_status found = status(error);
  // A missing target is returned as `not_found`; only a failed lookup throws.
  if (found.type() == fs::file_type::none) throw fs::filesystem_error("status", path_, error);
  return found;
}

fs::file_status FolderEntry::symlink_status() const {
  std::error_code error;
  const fs::file_status found = symlink_status(error);
  if (found.type() == fs::file_type::none) {
    throw fs::filesystem_error("symlink_status", path_, error);
  }
  return found;
}

// Size and time are not kept from the listing: each call looks at the file again.
std::uintmax_t FolderEntry::file_size() const {
  return os::file_size(path_);
}
std::uintmax_t FolderEntry::file_size(std::error_code& error) const {
  return os::file_size(path_, error);
}
fs::file_time_type FolderEntry::last_write_time() const {
  return os::last_write_time(path_);
}
fs::file_time_type FolderEntry::last_write_time(std::error_code& error) const {
  return os::last_write_time(path_, error);
}

#else

FolderEntry::FolderEntry(fs::path path) {
  std::error_code unseen;
  // The lookup's error is dropped so that an entry can be made for a name that is not there; later
  // questions report it.
  entry_.assign(path, unseen);
}
FolderEntry::FolderEntry(const fs::directory_entry& entry) : entry_(entry) {}

// Copies the library's entry whole, with whatever it has cached about the file.
FolderEntry FolderEntry::listed(const fs::directory_entry& entry) {
  return FolderEntry(entry);
}

const fs::path& FolderEntry::path() const noexcept {
  return entry_.path();
}
fs::file_status FolderEntry::status() const {
  return entry_.status();
}
fs::file_status FolderEntry::status(std::error_code& error) const {
  return entry_.status(error);
}
fs::file_status FolderEntry::symlink_status() const {
  return entry_.symlink_status();
}
fs::file_status FolderEntry::symlink_status(std::error_code& error) const {
  return entry_.symlink_status(error);
}
std::uintmax_t FolderEntry::file_size() const {
  return entry_.file_size();
}
std::uintmax_t FolderEntry::file_size(std::error_code& error) const {
  return entry_.file_size(error);
}
fs::file_time_type FolderEntry::last_write_time() const {
  return entry_.last_write_time();
}
fs::file_time_type FolderEntry::last_write_time(std::error_code& error) const {
  return entry_.last_write_time(error);
}

#endif

// The kinds asked of the entry's status, as the library's entry answers them.
bool FolderEntry::exists() const {
  return fs::exists(status());
}
bool FolderEntry::exists(std::error_code& error) const {
  const fs::file_status found = status(error);
  // A missing name is an answer here, so its error is cleared; a failed lookup keeps its own.
  if (fs::status_known(found)) error.clear();
  return fs::exists(found);
}
bool FolderEntry::is_directory() const {
  return fs::is_directory(status());
}
// The error stays as `status` left it, with no clearing as in `exists`.
bool FolderEntry::is_directory(std::error_code& error) const {
  return fs::is_directory(status(error));
}
bool FolderEntry::is_regular_file() const {
  return fs::is_regular_file(status());
}
bool FolderEntry::is_regular_file(std::error_code& error) const {
  return fs::is_regular_file(status(error));
}
// Asks about the entry itself, as `status` would have followed the link.
bool FolderEntry::is_symlink() const {
  return fs::is_symlink(symlink_status());
}
bool FolderEntry::is_symlink(std::error_code& error) const {
  return fs::is_symlink(symlink_status(error));
}

FolderIterator::FolderIterator(const fs::path& folder, std::error_code& error)
    : FolderIterator(folder, fs::directory_options::none, error) {}

FolderIterator::FolderIterator(const fs::path& folder, fs::directory_options options,
                               std::error_code& error) {
  error.clear();
  auto entries = std::make_shared<std::vector<FolderEntry>>();
  // On failure, entries already gathered are thrown away with the local vector, and the iterator
  // is left at the end.
  if (const int failed = list_entries(folder, options, *entries); failed != 0) {
    error = std::error_code(failed, std::generic_category());
    return;
  }
  // An empty folder keeps no list, so the iterator starts out at the end and dereferencing needs
  // no separate empty case.
  if (!entries->empty()) entries_ = std::move(entries);
}

// Cannot fail, since the folder was read at construction; the error is only cleared.
FolderIterator& FolderIterator::increment(std::error_code& error) {
  error.clear();
  return ++*this;
}

FolderIterator& FolderIterator::operator++() {
  // Past the last entry both fields go back to their starting state, matching an iterator that
  // never had a list. With three entries `at_` goes 0, 1, 2, and the next step resets it. At the
  // end a further step does nothing.
  if (entries_ && ++at_ == entries_->size()) {
    entries_.reset();
    at_ = 0;
  }
  return *this;
}

}  // namespace velmor::os
