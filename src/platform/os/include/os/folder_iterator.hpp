// The entries of one folder, as std::filesystem::directory_iterator gives them and used the same
// way, read through the platform's long-path form: on Windows the folder is listed by the system's
// own search on its `\\?\` name, so a folder more than 260 characters deep is listed as any other
// (the C library's listing behind directory_iterator stops there). On Linux it is
// directory_iterator's listing. "." and ".." are left out; the order is the system's.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace velmor::os {

class FolderIterator {
 public:
  // The end of every listing.
  FolderIterator() = default;
  // The first entry of `folder`; the end, with `error` set, when the folder cannot be listed.
  FolderIterator(const std::filesystem::path& folder, std::error_code& error);
  FolderIterator(const std::filesystem::path& folder, std::filesystem::directory_options options,
                 std::error_code& error);

  const std::filesystem::directory_entry& operator*() const { return (*entries_)[at_]; }
  const std::filesystem::directory_entry* operator->() const { return &(*entries_)[at_]; }

  // The next entry; the whole listing is read at the start, so `error` is only cleared.
  FolderIterator& increment(std::error_code& error);
  FolderIterator& operator++();

  bool operator==(const FolderIterator& other) const {
    return entries_ == other.entries_ && at_ == other.at_;
  }

 private:
  std::shared_ptr<const std::vector<std::filesystem::directory_entry>> entries_;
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
