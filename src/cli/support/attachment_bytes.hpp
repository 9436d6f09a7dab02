// The bytes of one support attachment, held in memory or read from its open file a piece at a
// time, so that a big file is checked, sent and saved without being held whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/files.hpp"
#include "base/result.hpp"

namespace velmor::cli {

class AttachmentBytes {
 public:
  // Bytes already in memory (an inspection's text, a zip found inside another file).
  static AttachmentBytes held(std::string bytes);
  // The file at `path`, kept open; its size is the size when it was opened, so a log that grows
  // meanwhile is taken as it was then. Failures have "reading {path}" as context.
  static Result<AttachmentBytes> open(const std::filesystem::path& path);

  std::uint64_t size() const { return size_; }
  // Fills `into` from `offset` on; a piece cut short before the size was reached is a failure (the
  // file shrank), as is a read the system refuses.
  Status read_at(std::uint64_t offset, std::span<char> into) const;
  // Calls `take` with every piece of at most `piece` bytes, in order, from `offset` for `count`
  // bytes; a failure of the read or of `take` ends it.
  template <typename Take>
  Status each_piece(std::uint64_t offset, std::uint64_t count, std::size_t piece,
                    Take&& take) const;

 private:
  std::string held_;
  std::shared_ptr<RegularFile> file_;
  std::string path_text_;
  std::uint64_t size_ = 0;
};

template <typename Take>
Status AttachmentBytes::each_piece(std::uint64_t offset, std::uint64_t count, std::size_t piece,
                                   Take&& take) const {
  if (file_ == nullptr) {
    const std::string_view all(held_);
    for (std::uint64_t done = 0; done < count;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, count - done));
      VELMOR_CHECK(take(all.substr(static_cast<std::size_t>(offset + done), n)));
      done += n;
    }
    return {};
  }
  std::string buffer(std::min<std::uint64_t>(piece, count), '\0');
  for (std::uint64_t done = 0; done < count;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, count - done));
    VELMOR_CHECK(read_at(offset + done, std::span<char>(buffer.data(), n)));
    VELMOR_CHECK(take(std::string_view(buffer.data(), n)));
    done += n;
  }
  return {};
}

}  // namespace velmor::cli
