/*
 * Serves reads at any offset from one of two sources, a string in memory or an open file; a null
 * `file_` means the string.
 */
#include "cli/support/attachment_bytes.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "base/fd_io.hpp"
#include "base/path_text.hpp"
#include "os/error_text.hpp"
#include "os/file.hpp"

namespace velmor::cli {

AttachmentBytes AttachmentBytes::held(std::string bytes) {
  AttachmentBytes out;
  // Taken before the move, after which the size of `bytes` can't be relied on.
  out.size_ = bytes.size();
  out.held_ = std::move(bytes);
  return out;
}

Result<AttachmentBytes> AttachmentBytes::open(const std::filesystem::path& path) {
  const std::string reading = fmt::format("reading {}", path_utf8(path));
  Result<RegularFile> opened = open_regular_file(path, os::OpenFlags::read);
  if (!opened.ok()) return std::move(opened).error().context(reading);
  AttachmentBytes out;
  out.size_ = opened->size();
  out.path_text_ = path_utf8(path);
  out.file_ = std::make_shared<RegularFile>(std::move(opened).value());
  return out;
}

Status AttachmentBytes::read_at(std::uint64_t offset, std::span<char> into) const {
  if (file_ == nullptr) {
    // The offset is tested first so that the unsigned subtraction cannot wrap. With 10 bytes held,
    // reading 4 from offset 8 fails, as only 2 are left.
    if (offset > held_.size() || held_.size() - offset < into.size()) {
      return Error("read past the end of the attachment");
    }
    held_.copy(into.data(), into.size(), static_cast<std::size_t>(offset));
    return {};
  }
  const Filled filled = fill_all(into.data(), into.size(), [&](char* data, std::size_t size) {
    // `data` moves on as `into` fills, so its distance from the start is added to the offset:
    // after 30 bytes of a read at 100, the next starts at 130.
    return os::read_at(file_->fd(), data, size, offset + (data - into.data()));
  });
  const std::string reading = "reading " + path_text_;
  if (filled.error != 0) {
    return Error(os::error_text(filled.error), ErrorKind::Io).context(reading);
  }
  if (filled.done < into.size()) {
    return Error(path_text_ + " grew shorter while it was being read", ErrorKind::Io)
        .context(reading);
  }
  return {};
}

}  // namespace velmor::cli
