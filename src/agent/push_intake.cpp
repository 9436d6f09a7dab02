#include "agent/push_intake.hpp"

#include <future>
#include <optional>
#include <string>
#include <thread>

#include "base/fd_io.hpp"
#include "base/path_text.hpp"
#include "os/file.hpp"
#include "package/package.hpp"

namespace velmor {

namespace fs = std::filesystem;

namespace {

// What each writer asks of the arriving bytes at once.
constexpr std::size_t kPiece = std::size_t{1} << 20;

Error writing_error(int errno_value, const fs::path& file) {
  return os_error(errno_value).context("writing " + path_utf8(file));
}

// All of `bytes` written to `file` as they arrive.
Status write_arriving(ArrivingBytes& bytes, const fs::path& file) {
  const os::Opened opened = os::open_file(
      file, os::OpenFlags::write | os::OpenFlags::create | os::OpenFlags::truncate, 0644);
  if (opened.fd < 0) return writing_error(opened.error, file);
  Status written = ok();
  for (std::uint64_t at = 0; at < bytes.size();) {
    Result<std::string_view> piece = bytes.piece(at, kPiece);
    if (!piece.ok()) {
      written = std::move(piece).error().context("writing " + path_utf8(file));
      break;
    }
    if (const int failed = put_all(
            *piece, [&](const char* data, std::size_t n) { return os::write(opened.fd, data, n); });
        failed != 0) {
      written = writing_error(failed, file);
      break;
    }
    at += piece->size();
  }
  if (const int closed = os::close(opened.fd); closed != 0 && written.ok()) {
    written = writing_error(closed, file);
  }
  return written;
}

}  // namespace

PushIntake take_in_package(ArrivingBytes& bytes, const std::function<Status()>& receive,
                           const fs::path& sent, const fs::path& inspection) {
  const std::string shown = path_utf8(sent);
  // The unpacking starts once the check has read where each file lies; a check that fails
  // before that leaves nothing to unpack.
  std::promise<std::optional<PackageIndex>> listing;
  std::future<std::optional<PackageIndex>> listed = listing.get_future();

  Status written = ok();
  Status checked = ok();
  Status unpacked = ok();
  PushIntake intake;
  {
    const std::jthread writer([&] { written = write_arriving(bytes, sent); });
    const std::jthread checker([&] {
      bool told = false;
      Result<PackageIndex> index =
          check_package_bytes(bytes, shown, [&](const PackageIndex& files) {
            listing.set_value(files);
            told = true;
          });
      if (!told) listing.set_value(std::nullopt);
      if (!index.ok()) checked = std::move(index).error();
    });
    const std::jthread unpacker([&] {
      const std::optional<PackageIndex> files = listed.get();
      if (files) unpacked = unpack_package_bytes(*files, bytes, shown, inspection, false);
    });
    intake.received = receive();
    // Bytes that will not come release every thread that waits for them.
    if (!intake.received.ok()) bytes.cut_off();
  }
  if (!written.ok()) {
    intake.taken_in = std::move(written);
  } else if (!checked.ok()) {
    intake.taken_in = std::move(checked);
  } else {
    intake.taken_in = std::move(unpacked);
  }
  return intake;
}

}  // namespace velmor
