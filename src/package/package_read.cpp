#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "package/package.hpp"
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

// The header's records from the text between the marker and the payload marker.
Result<PackageHeader> header_of(std::string_view text, const std::string& shown) {
  auto header = read_package_header(text);
  if (!header.ok()) {
    return std::move(header).error().context(fmt::format("reading the header of {}", shown));
  }
  return header;
}

}  // namespace

Result<PackageHeader> read_package_header(std::string_view header_text) {
  return toml::read_text(header_text, header_reader());
}

Result<Package> read_package(const std::filesystem::path& path) {
  const std::string shown = path.string();
  auto content = read_file(path);
  if (!content.ok()) return std::move(content).error();
  const std::string& bytes = *content;
  Package package;
  VELMOR_TRY_ASSIGN(package.digest, sha256_digest(bytes));

  const std::size_t marker = bytes.find(kPayloadMarker);
  if (marker == std::string::npos) return no_payload_marker(shown);
  if (marker < kPackageMarker.size() ||
      bytes.compare(0, kPackageMarker.size(), kPackageMarker) != 0) {
    return not_our_marker(shown);
  }
  const std::string_view header_text =
      std::string_view(bytes).substr(kPackageMarker.size(), marker - kPackageMarker.size());
  VELMOR_TRY_ASSIGN(const PackageHeader header, header_of(header_text, shown));

  std::uint64_t position = marker + kPayloadMarker.size();
  const std::uint64_t length = bytes.size();
  for (const PackageEntry& entry : header.file) {
    if (auto checked = check_entry_path(entry.path); !checked.ok()) {
      return std::move(checked).error().context(fmt::format("in the header of {}", shown));
    }
    const std::uint64_t left = length - position;
    if (entry.bytes > left) return truncated(shown, entry, left);
    std::string file_bytes = bytes.substr(position, entry.bytes);
    VELMOR_TRY_ASSIGN(const std::string actual, sha256_digest(file_bytes));
    if (actual != entry.hash) return hash_mismatch(shown, entry, actual);
    package.files.push_back(PackageFile{entry.path, std::move(file_bytes)});
    position += entry.bytes;
  }
  if (position != length) return bytes_after_payload(shown, length - position);
  return package;
}

Status check_entry_path(std::string_view path) {
  if (path.empty()) return Error("a package entry has an empty path, which names no file");
  if (path.front() == '/' || path.find(':') != std::string_view::npos) {
    return Error(fmt::format(
        "`{}` in this package is an absolute path. A package is unpacked *into* a directory, so "
        "every path in one has to be relative to it.",
        path));
  }
  // The platform's reading of the components: repeated separators fold, a '.' after the first
  // component is dropped, and only plain names may remain.
  bool first = true;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string_view part = path.substr(start, i - start);
    start = i + 1;
    if (part.empty()) continue;
    if (part == ".." || (part == "." && first)) {
      return Error(fmt::format(
          "`{}` in this package walks outside the directory it would be unpacked into. Refused: "
          "a transfer format that can write anywhere is a transfer format that will.",
          path));
    }
    first = false;
  }
  return ok();
}

}  // namespace velmor

namespace velmor {

namespace {

// Reads a package file a piece at a time, every byte also fed to the digest of the whole file;
// bytes read ahead while looking for the payload marker are given out first.
class PackageStream {
 public:
  PackageStream(int fd, Sha256& whole) : fd_(fd), whole_(whole) {}
  ~PackageStream() { ::close(fd_); }
  PackageStream(const PackageStream&) = delete;
  PackageStream& operator=(const PackageStream&) = delete;

  // Up to `most` bytes; empty at the end of the file. A read failure is the system's error.
  Result<std::string_view> next(std::size_t most, const std::filesystem::path& path) {
    if (ahead_at_ < ahead_.size()) {
      const std::size_t count = std::min(most, ahead_.size() - ahead_at_);
      const std::string_view piece(ahead_.data() + ahead_at_, count);
      ahead_at_ += count;
      return piece;
    }
    buffer_.resize(std::min(most, kPiece));
    for (;;) {
      const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return os_error(errno).context("reading " + path.string());
      const std::string_view piece(buffer_.data(), static_cast<std::size_t>(got));
      whole_.update(piece);
      return piece;
    }
  }
  // Keeps `bytes` to be given out again by next().
  void put_back(std::string bytes) {
    ahead_ = std::move(bytes);
    ahead_at_ = 0;
  }

  static constexpr std::size_t kPiece = 1 << 20;

 private:
  int fd_;
  Sha256& whole_;
  std::string buffer_;
  std::string ahead_;
  std::size_t ahead_at_ = 0;
};

}  // namespace

Result<PackageIndex> read_package_index(const std::filesystem::path& path) {
  const std::string shown = path.string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error(errno).context("reading " + shown);
  VELMOR_TRY_ASSIGN(Sha256 whole, Sha256::start());
  PackageStream stream(fd, whole);

  // The head of the file up to the payload marker.
  std::string head;
  std::size_t marker = std::string::npos;
  for (;;) {
    VELMOR_TRY_ASSIGN(const std::string_view piece, stream.next(PackageStream::kPiece, path));
    if (piece.empty()) break;
    const std::size_t from =
        head.size() < kPayloadMarker.size() ? 0 : head.size() - kPayloadMarker.size();
    head.append(piece);
    marker = head.find(kPayloadMarker, from);
    if (marker != std::string::npos) break;
  }
  if (marker == std::string::npos) return no_payload_marker(shown);
  if (marker < kPackageMarker.size() || head.compare(0, kPackageMarker.size(), kPackageMarker) != 0)
    return not_our_marker(shown);
  VELMOR_TRY_ASSIGN(const PackageHeader header,
                    header_of(std::string_view(head).substr(kPackageMarker.size(),
                                                            marker - kPackageMarker.size()),
                              shown));
  std::uint64_t position = marker + kPayloadMarker.size();
  stream.put_back(head.substr(position));

  PackageIndex index;
  for (const PackageEntry& entry : header.file) {
    if (auto checked = check_entry_path(entry.path); !checked.ok()) {
      return std::move(checked).error().context(fmt::format("in the header of {}", shown));
    }
    VELMOR_TRY_ASSIGN(Sha256 digest, Sha256::start());
    std::uint64_t got = 0;
    while (got < entry.bytes) {
      const std::uint64_t want = std::min<std::uint64_t>(entry.bytes - got, PackageStream::kPiece);
      VELMOR_TRY_ASSIGN(const std::string_view piece,
                        stream.next(static_cast<std::size_t>(want), path));
      if (piece.empty()) return truncated(shown, entry, got);
      digest.update(piece);
      got += piece.size();
    }
    VELMOR_TRY_ASSIGN(const std::string actual, digest.finish());
    if (actual != entry.hash) return hash_mismatch(shown, entry, actual);
    index.files.push_back(PackageIndexEntry{entry.path, position, entry.bytes});
    position += entry.bytes;
  }
  std::uint64_t extra = 0;
  for (;;) {
    VELMOR_TRY_ASSIGN(const std::string_view piece, stream.next(PackageStream::kPiece, path));
    if (piece.empty()) break;
    extra += piece.size();
  }
  if (extra != 0) return bytes_after_payload(shown, extra);
  VELMOR_TRY_ASSIGN(index.digest, whole.finish());
  return index;
}

}  // namespace velmor
