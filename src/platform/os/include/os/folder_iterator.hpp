// The entries of one folder, as std::filesystem::directory_iterator gives them and used the same
// way, read through the platform's long-path form: on Windows the folder is listed by the system's
// own search on its `\\?\` name, so a folder more than 260 characters deep is listed as any other
// (the C library's listing behind directory_iterator stops there). On Linux it is
// directory_iterator's listing. "." and ".." are left out; the order is the system's.
//
// Each entry answers as a std::filesystem::directory_entry does. On Windows it keeps the kind the
// listing found, and looks at the file again through os/file_system.hpp, which reaches long
// names: the library's own entry would look at its name with the C library, which does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace velmor::os {

class FolderEntry {
 public:
  FolderEntry() = default;
  // An entry for a name found elsewhere than in a listing; it looks at the file when asked.
  explicit FolderEntry(std::filesystem::path path);
  // As the library's entry it came from (Linux), or its path alone (Windows); implicit, as code
  // that takes an entry is handed one of the library's too.
  FolderEntry(const std::filesystem::directory_entry& entry);

  const std::filesystem::path& path() const noexcept;
  operator const std::filesystem::path&() const noexcept { return path(); }

  std::filesystem::file_status status() const;
  std::filesystem::file_status status(std::error_code& error) const;
  std::filesystem::file_status symlink_status() const;
  std::filesystem::file_status symlink_status(std::error_code& error) const;
  bool exists() const;
  bool exists(std::error_code& error) const;
  bool is_directory() const;
  bool is_directory(std::error_code& error) const;
  bool is_regular_file() const;
  bool is_regular_file(std::error_code& error) const;
  bool is_symlink() const;
  bool is_symlink(std::error_code& error) const;
  std::uintmax_t file_size() const;
  std::uintmax_t file_size(std::error_code& error) const;
  std::filesystem::file_time_type last_write_time() const;
  std::filesystem::file_time_type last_write_time(std::error_code& error) const;

  // The entry as a listing found it.
#ifdef _WIN32
  static FolderEntry listed(std::filesystem::path path, std::filesystem::file_type own_type);
#else
  static FolderEntry listed(const std::filesystem::directory_entry& entry);
#endif

 private:
#ifdef _WIN32
  std::filesystem::path path_;
  // The entry's own kind (a link as a link) as the listing gave it; none where it is not known.
  std::filesystem::file_type own_type_ = std::filesystem::file_type::none;
#else
  std::filesystem::directory_entry entry_;
#endif
};

class FolderIterator {
 public:
  // The end of every listing.
  FolderIterator() = default;
  // The first entry of `folder`; the end, with `error` set, when the folder cannot be listed.
  FolderIterator(const std::filesystem::path& folder, std::error_code& error);
  FolderIterator(const std::filesystem::path& folder, std::filesystem::directory_options options,
                 std::error_code& error);

  const FolderEntry& operator*() const { return (*entries_)[at_]; }
  const FolderEntry* operator->() const { return &(*entries_)[at_]; }

  // The next entry; the whole listing is read at the start, so `error` is only cleared.
  FolderIterator& increment(std::error_code& error);
  FolderIterator& operator++();

  bool operator==(const FolderIterator& other) const {
    return entries_ == other.entries_ && at_ == other.at_;
  }

 private:
  std::shared_ptr<const std::vector<FolderEntry>> entries_;
  std::size_t at_ = 0;
};

// For range-for, as directory_iterator offers.
inline FolderIterator begin(FolderIterator it) {
  return it;
}
inline FolderIterator end(const FolderIterator&) {
  return {};
}

}  // namespace velmor::os
