#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/fd_io.hpp"
#include "base/files.hpp"
#include "base/outside_names.hpp"
#include "base/path_text.hpp"
#include "os/file.hpp"
#include "os/name_rule.hpp"
#include "package/package.hpp"
#include "package/package_bytes.hpp"
#include "package/package_rules.hpp"
#include "package_file_bytes.hpp"
#include "toml/document.hpp"
#include "toml/record.hpp"

namespace velmor {
namespace {

const auto& header_reader() {
  static const auto entry =
      toml::RecordReader<PackageEntry>("Entry")
          .required("path", &PackageEntry::path, toml::read_string)
          .required("bytes", &PackageEntry::bytes, toml::read_integer<std::uint64_t>)
          .required("hash", &PackageEntry::hash, toml::read_string);
  static const auto header = toml::RecordReader<PackageHeader>("Header").optional(
      "file", &PackageHeader::file, toml::sequence_of(entry));
  return header;
}

Error no_payload_marker(const std::string& shown) {
  return Error(fmt::format(
      "{} is not a Velmor package: it has no payload marker. `velmor pack` writes these; a "
      "pipeline directory is opened directly and needs no unpacking.",
      shown));
}

Error not_our_marker(const std::string& shown) {
  return Error(fmt::format(
      "{} does not start with `{}`, so it is not a package this engine reads. Make the package "
      "again with `velmor pack`.",
      shown, kPackageMarker));
}

Error truncated(const std::string& shown, const PackageEntry& entry, std::uint64_t left) {
  return Error(fmt::format(
      "{} is truncated: `{}` claims {} bytes and the file ends {} short. A package is one "
      "file, so a short one is a copy that did not finish.",
      shown, entry.path, entry.bytes, entry.bytes - left));
}

Error hash_mismatch(const std::string& shown, const PackageEntry& entry,
                    const std::string& actual) {
  return Error(fmt::format(
      "`{}` in {} does not match the hash its header records.\n  header: {}\n  actual: "
      "{}\nNothing was written. This is a damaged copy rather than a wrong pipeline: pack it "
      "again at the other end.",
      entry.path, shown, entry.hash, actual));
}

Error bytes_after_payload(const std::string& shown, std::uint64_t extra) {
  return Error(fmt::format(
      "{} has {} bytes after the last file its header lists. A package is exactly its header "
      "and its payload, so extra bytes mean this is not the file it says it is.",
      shown, extra));
}

// A path with its NUL bytes written as `\0`, so that the message shows all of it.
std::string shown_with_nul(std::string_view path) {
  std::string shown;
  for (const char c : path) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown;
}

// How Windows reads the first part of `path` that holds a `:`, in that part's own names: the
// stream named after the `:` (up to a second one, which starts the stream's type) of the file
// named before it, or of the folder the part lies in when nothing stands before it.
std::string stream_reading(std::string_view path) {
  const std::size_t colon = path.find(':');
  const std::size_t slash = path.find_last_of("/\\", colon);
  const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t end = std::min(path.find_first_of("/\\", colon), path.size());
  const std::string_view part = path.substr(begin, end - begin);
  const std::string_view file = path.substr(begin, colon - begin);
  const std::string_view after = path.substr(colon + 1, end - colon - 1);
  const std::string_view stream = after.substr(0, after.find(':'));
  std::string of;
  if (!file.empty()) {
    of = fmt::format("the file `{}`", file);
  } else if (begin == 0) {
    of = "the folder it is laid out in";
  } else {
    of = fmt::format("the folder `{}`", path.substr(0, begin - 1));
  }
  if (stream.empty()) return fmt::format("`{}` is read as {} and an empty stream name", part, of);
  return fmt::format("`{}` is a hidden stream `{}` of {}", part, stream, of);
}

// The header's records from the text between the marker and the payload marker.
Result<PackageHeader> header_of(std::string_view text, const std::string& shown) {
  auto header = read_package_header(text);
  if (!header.ok()) {
    return std::move(header).error().context(fmt::format("reading the header of {}", shown));
  }
  return header;
}

// Reads a package's bytes a piece at a time, every byte also fed to the digest of the whole
// package when one is kept; bytes read ahead while looking for the payload marker are given out
// first.
class PackageStream {
 public:
  PackageStream(PackageBytes& bytes, Sha256* whole) : bytes_(bytes), whole_(whole) {}
  PackageStream(const PackageStream&) = delete;
  PackageStream& operator=(const PackageStream&) = delete;

  // Up to `most` bytes; empty at the end. A read failure is the system's error.
  Result<std::string_view> next(std::size_t most, const std::string& shown) {
    if (ahead_at_ < ahead_.size()) {
      const std::size_t count = std::min(most, ahead_.size() - ahead_at_);
      const std::string_view piece(ahead_.data() + ahead_at_, count);
      ahead_at_ += count;
      return piece;
    }
    Result<std::string_view> piece = bytes_.piece(offset_, std::min(most, kPiece));
    if (!piece.ok()) return std::move(piece).error().context("reading " + shown);
    offset_ += piece->size();
    if (whole_ != nullptr) whole_->update(*piece);
    return piece;
  }
  // Keeps `bytes` to be given out again by next().
  void put_back(std::string bytes) {
    ahead_ = std::move(bytes);
    ahead_at_ = 0;
  }
  // `size` bytes from `offset`, read apart from the stream (the digest does not see them).
  Result<std::string> read_at(std::uint64_t offset, std::size_t size, const std::string& shown) {
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
      Result<std::string_view> piece = bytes_.piece(offset + bytes.size(), size - bytes.size());
      if (!piece.ok()) return std::move(piece).error().context("reading " + shown);
      if (piece->empty()) break;
      bytes.append(*piece);
    }
    return bytes;
  }
  static constexpr std::size_t kPiece = 1 << 20;

 private:
  PackageBytes& bytes_;
  Sha256* whole_;
  std::string ahead_;
  std::size_t ahead_at_ = 0;
  std::uint64_t offset_ = 0;  // where the next read of the stream starts
};

// Where the payload marker begins, looked for in the head of the file only: past the largest
// header the TOML reader takes there can be none that starts a readable package, so a large file
// that is no package is refused without being read through. Memory stays at one piece.
Result<std::optional<std::uint64_t>> find_payload_marker(PackageStream& stream, std::string& start,
                                                         const std::string& shown) {
  constexpr std::uint64_t kLongestHead =
      kPackageMarker.size() + toml::kMaxDocumentBytes + kPayloadMarker.size();
  std::string window;  // the bytes read last, kept so that a marker across two pieces is found
  std::uint64_t window_at = 0;
  while (window_at + window.size() < kLongestHead) {
    VELMOR_TRY_ASSIGN(const std::string_view piece, stream.next(PackageStream::kPiece, shown));
    if (piece.empty()) break;
    if (start.size() < kPackageMarker.size()) {
      start.append(piece.substr(0, kPackageMarker.size() - start.size()));
    }
    const std::size_t overlap = kPayloadMarker.size() - 1;
    if (window.size() > overlap) {
      window_at += window.size() - overlap;
      window.erase(0, window.size() - overlap);
    }
    window.append(piece);
    const std::size_t at = window.find(kPayloadMarker);
    if (at != std::string::npos) {
      stream.put_back(window.substr(at + kPayloadMarker.size()));
      return std::optional<std::uint64_t>(window_at + at);
    }
  }
  return std::optional<std::uint64_t>();
}

// Where each file of a package lies, as its header lists them: told before any file's bytes are
// checked.
using ListedHook = std::function<void(const PackageIndex&)>;
// Each piece of an entry's bytes as it is read: the entry's place in the header, its size, the
// piece.
using KeepHook = std::function<void(std::size_t, std::uint64_t, std::string_view)>;

// Reads and checks a package in one pass, a piece at a time: marker, header, every entry's path,
// size and digest, and that nothing follows the last file. The digest of the whole package is
// taken along only when `whole_digest` is set.
Result<PackageIndex> scan_package(PackageBytes& bytes, const std::string& shown, bool whole_digest,
                                  const ListedHook& listed, const KeepHook& keep) {
  const std::uint64_t length = bytes.size();
  VELMOR_TRY_ASSIGN(Sha256 whole, Sha256::start());
  PackageStream stream(bytes, whole_digest ? &whole : nullptr);

  std::string start;
  VELMOR_TRY_ASSIGN(const std::optional<std::uint64_t> marker,
                    find_payload_marker(stream, start, shown));
  if (!marker) return no_payload_marker(shown);
  if (*marker < kPackageMarker.size() || start != kPackageMarker) return not_our_marker(shown);
  VELMOR_TRY_ASSIGN(
      const std::string header_text,
      stream.read_at(kPackageMarker.size(),
                     static_cast<std::size_t>(*marker - kPackageMarker.size()), shown));
  VELMOR_TRY_ASSIGN(const PackageHeader header, header_of(header_text, shown));
  {
    std::vector<std::string_view> paths;
    for (const PackageEntry& entry : header.file) paths.push_back(entry.path);
    if (auto cases = check_entry_cases(paths, os::this_system_name_rules()); !cases.ok()) {
      return std::move(cases).error().context(fmt::format("in the header of {}", shown));
    }
  }

  const std::uint64_t payload = *marker + kPayloadMarker.size();
  if (listed) {
    PackageIndex listing;
    std::uint64_t at = payload;
    for (const PackageEntry& entry : header.file) {
      listing.files.push_back(PackageIndexEntry{entry.path, at, entry.bytes});
      at += entry.bytes;
    }
    listed(listing);
  }
  std::uint64_t position = payload;
  PackageIndex index;
  for (std::size_t i = 0; i < header.file.size(); ++i) {
    const PackageEntry& entry = header.file[i];
    if (auto checked = check_entry_path(entry.path); !checked.ok()) {
      return std::move(checked).error().context(fmt::format("in the header of {}", shown));
    }
    const std::uint64_t left = length > position ? length - position : 0;
    if (entry.bytes > left) return truncated(shown, entry, left);
    VELMOR_TRY_ASSIGN(Sha256 digest, Sha256::start());
    std::uint64_t got = 0;
    while (got < entry.bytes) {
      const std::uint64_t want = std::min<std::uint64_t>(entry.bytes - got, PackageStream::kPiece);
      VELMOR_TRY_ASSIGN(const std::string_view piece,
                        stream.next(static_cast<std::size_t>(want), shown));
      // The file grew shorter since it was opened.
      if (piece.empty()) return truncated(shown, entry, got);
      digest.update(piece);
      if (keep) keep(i, entry.bytes, piece);
      got += piece.size();
    }
    VELMOR_TRY_ASSIGN(const std::string actual, digest.finish());
    if (actual != entry.hash) return hash_mismatch(shown, entry, actual);
    index.files.push_back(PackageIndexEntry{entry.path, position, entry.bytes});
    position += entry.bytes;
  }
  // What follows the last file is counted from the length, not read: the package is refused.
  if (length > position) return bytes_after_payload(shown, length - position);
  std::uint64_t extra = 0;
  for (;;) {
    VELMOR_TRY_ASSIGN(const std::string_view piece, stream.next(PackageStream::kPiece, shown));
    if (piece.empty()) break;
    extra += piece.size();
  }
  if (extra != 0) return bytes_after_payload(shown, extra);
  if (whole_digest) {
    VELMOR_TRY_ASSIGN(index.digest, whole.finish());
  }
  return index;
}

// The package file at `path` scanned as scan_package scans it. A pipe under the name cannot hang
// the open, and only a regular file, whose length is known, is read.
Result<PackageIndex> scan_package_file(const std::filesystem::path& path, const KeepHook& keep) {
  const std::string shown = path_utf8(path);
  Result<RegularFile> opened = open_regular_file(path, os::OpenFlags::read);
  if (!opened.ok()) return std::move(opened).error().context("reading " + shown);
  PackageFileBytes bytes(opened->fd(), opened->size());
  return scan_package(bytes, shown, true, nullptr, keep);
}
}  // namespace

Result<PackageHeader> read_package_header(std::string_view header_text) {
  return toml::read_text(header_text, header_reader());
}

Result<Package> read_package(const std::filesystem::path& path) {
  // Each file's bytes are kept as the one pass over the package reads and checks them.
  std::vector<std::string> kept;
  VELMOR_TRY_ASSIGN(
      PackageIndex index,
      scan_package_file(path, [&](std::size_t entry, std::uint64_t bytes, std::string_view piece) {
        if (entry >= kept.size()) kept.resize(entry + 1);
        if (kept[entry].empty()) kept[entry].reserve(static_cast<std::size_t>(bytes));
        kept[entry].append(piece);
      }));
  Package package;
  package.digest = std::move(index.digest);
  package.files.reserve(index.files.size());
  for (std::size_t i = 0; i < index.files.size(); ++i) {
    package.files.push_back(
        PackageFile{std::move(index.files[i].path), i < kept.size() ? std::move(kept[i]) : ""});
  }
  return package;
}

Result<PackageIndex> read_package_index(const std::filesystem::path& path) {
  return scan_package_file(path, nullptr);
}

Result<PackageIndex> check_package_bytes(PackageBytes& bytes, const std::string& shown,
                                         const std::function<void(const PackageIndex&)>& listed) {
  return scan_package(bytes, shown, false, listed, nullptr);
}

Result<std::string> read_package_entry(const std::filesystem::path& package_file,
                                       const PackageIndexEntry& entry) {
  const os::Opened opened = os::open_file(package_file, os::OpenFlags::read);
  if (opened.fd < 0) {
    return os_error(opened.error).context(fmt::format("reading {}", path_utf8(package_file)));
  }
  std::string bytes(static_cast<std::size_t>(entry.bytes), '\0');
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const std::ptrdiff_t got =
        os::read_at(opened.fd, bytes.data() + done, bytes.size() - done, entry.offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = got < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  (void)os::close(opened.fd);
  if (error != 0)
    return os_error(error).context(fmt::format("reading {}", path_utf8(package_file)));
  return bytes;
}

Status check_entry_path(std::string_view path) {
  return check_entry_path(path, os::this_system_name_rules());
}

Status check_entry_path(std::string_view path, os::NameRules rules) {
  const os::NameVerdict verdict = os::judge_relative_name(path, rules);
  switch (verdict.fault) {
    case os::NameFault::none:
      break;
    case os::NameFault::empty:
      return Error("a package entry has an empty path, which names no file");
    case os::NameFault::nul:
      return Error(fmt::format(
          "`{}` in this package holds a NUL byte, which no file name can: laid out, it would "
          "become another file's name. Refused: a package `velmor pack` made never holds one.",
          shown_with_nul(path)));
    case os::NameFault::absolute:
      return Error(fmt::format(
          "`{}` in this package is an absolute path. A package is unpacked *into* a directory, so "
          "every path in one has to be relative to it.",
          path));
    case os::NameFault::stream:
      return Error(fmt::format(
          "`{}` in this package holds a `:`, which Windows reads as the start of a stream name "
          "({}), so the file would be laid out under another name there. Refused: a package is "
          "one format for both systems; rename it where the package was made.",
          path, stream_reading(path)));
    case os::NameFault::dot_step:
      return Error(fmt::format(
          "`{}` in this package holds a `.` part, which names the folder it is in, so the same "
          "file could be listed under two paths. Refused: a package `velmor pack` made never "
          "holds one.",
          path));
    case os::NameFault::dot_part:
      return Error(fmt::format(
          "`{}` in this package walks outside the directory it would be unpacked into. Refused: "
          "a transfer format that can write anywhere is a transfer format that will.",
          path));
    case os::NameFault::empty_part:
      return Error(fmt::format(
          "`{}` in this package has an empty part (two `/` together, or one at an end), which "
          "each system reads its own way. Refused: a package `velmor pack` made never holds one.",
          path));
    case os::NameFault::backslash:
      return Error(fmt::format(
          "`{}` in this package holds a `\\`, which Windows reads as a folder separator, so the "
          "file would be laid out somewhere else there. Refused: a package `velmor pack` made "
          "separates folders with `/` only.",
          path));
    case os::NameFault::too_long:
      return Error(fmt::format(
          "`{}` in this package has a part of {} bytes, longer than a file name can be on either "
          "system ({} bytes on Linux, {} UTF-16 units on Windows), so it cannot be laid out. "
          "Refused: a package is one format for both systems; shorten the name where the package "
          "was made.",
          path, verdict.part.size(), os::kLongestNamePart, os::kLongestNamePart));
    case os::NameFault::trailing_dot:
      return Error(fmt::format(
          "`{}` in this package: `{}` ends in a dot or a space, which Windows drops from a name, "
          "so the file would be laid out under another name. Refused on Windows: rename it where "
          "the package was made.",
          path, verdict.part));
    case os::NameFault::device:
      return Error(fmt::format(
          "`{}` in this package: `{}` is reserved on Windows for a device (CON, PRN, AUX, NUL, "
          "COM0 to COM9, LPT0 to LPT9, CONIN$, CONOUT$, with or without an extension), so its "
          "bytes would go to the device and be lost. Refused on Windows: rename it where the "
          "package was made.",
          path, verdict.part));
  }
  for (const std::string_view part : relative_path_parts(path)) {
    if (part == kScratchFolderName) {
      return Error(fmt::format(
          "`{}` in this package lies in a `{}` folder, which holds a desk's own scratch files "
          "and is never packed. Refused: a package `velmor pack` made never writes there.",
          path, kScratchFolderName));
    }
  }
  return ok();
}

Status check_entry_cases(const std::vector<std::string_view>& paths, os::NameRules rules) {
  if (rules != os::NameRules::windows) return ok();
  std::map<std::string, std::string_view> first_listed;
  for (const std::string_view path : paths) {
    const auto [earlier, fresh] = first_listed.emplace(windows_name_key(path), path);
    if (!fresh && earlier->second != path) {
      return Error(fmt::format(
          "`{}` in this package differs from `{}` before it only in letter case, which Windows "
          "reads as one name, so one file would be written over the other. Refused on Windows: "
          "rename one of them where the package was made.",
          path, earlier->second));
    }
  }
  return ok();
}

std::vector<std::string> windows_entry_refusals(const std::vector<std::string_view>& paths) {
  std::vector<std::string> refusals;
  for (const std::string_view path : paths) {
    if (Status judged = check_entry_path(path, os::NameRules::windows); !judged.ok()) {
      refusals.push_back(judged.error().text());
    }
  }
  if (Status cases = check_entry_cases(paths, os::NameRules::windows); !cases.ok()) {
    refusals.push_back(cases.error().text());
  }
  return refusals;
}

}  // namespace velmor
