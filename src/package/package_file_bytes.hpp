// A package's bytes read from an open package file, a piece at a time.
#pragma once

#include <cerrno>
#include <string>

#include "base/error.hpp"
#include "os/file.hpp"
#include "package/package_bytes.hpp"

namespace velmor {

class PackageFileBytes final : public PackageBytes {
 public:
  // The file open as `fd`, which the caller keeps open, of `size` bytes when it was opened.
  PackageFileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  std::uint64_t size() const override { return size_; }
  // What one read at `offset` gives, no more than a piece of 1 MiB; empty where the file ends.
  Result<std::string_view> piece(std::uint64_t offset, std::size_t most) override {
    buffer_.resize(std::min(most, kPiece));
    for (;;) {
      // Read at an offset of its own: a read_at beside it moves the descriptor's position on
      // some systems.
      const std::ptrdiff_t got = os::read_at(fd_, buffer_.data(), buffer_.size(), offset);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return os_error(errno);
      return std::string_view(buffer_.data(), static_cast<std::size_t>(got));
    }
  }

  static constexpr std::size_t kPiece = 1 << 20;

 private:
  int fd_;
  std::uint64_t size_;
  std::string buffer_;
};

}  // namespace velmor
