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
  if (marker == std::string::npos) {
    return Error(fmt::format(
        "{} is not a Velmor package: it has no payload marker. `velmor pack` writes these; a "
        "pipeline directory is opened directly and needs no unpacking.",
        shown));
  }
  if (marker < kPackageMarker.size() ||
      bytes.compare(0, kPackageMarker.size(), kPackageMarker) != 0) {
    return Error(fmt::format(
        "{} does not start with `{}`, so it is not a package this engine reads. Make the package "
        "again with `velmor pack`.",
        shown, kPackageMarker));
  }
  const std::string_view header_text =
      std::string_view(bytes).substr(kPackageMarker.size(), marker - kPackageMarker.size());
  auto header = read_package_header(header_text);
  if (!header.ok()) {
    return std::move(header).error().context(fmt::format("reading the header of {}", shown));
  }

  std::uint64_t position = marker + kPayloadMarker.size();
  const std::uint64_t length = bytes.size();
  for (const PackageEntry& entry : header->file) {
    if (auto checked = check_entry_path(entry.path); !checked.ok()) {
      return std::move(checked).error().context(fmt::format("in the header of {}", shown));
    }
    const std::uint64_t left = length - position;
    if (entry.bytes > left) {
      return Error(fmt::format(
          "{} is truncated: `{}` claims {} bytes and the file ends {} short. A package is one "
          "file, so a short one is a copy that did not finish.",
          shown, entry.path, entry.bytes, entry.bytes - left));
    }
    std::string file_bytes = bytes.substr(position, entry.bytes);
    VELMOR_TRY_ASSIGN(const std::string actual, sha256_digest(file_bytes));
    if (actual != entry.hash) {
      return Error(fmt::format(
          "`{}` in {} does not match the hash its header records.\n  header: {}\n  actual: "
          "{}\nNothing was written. This is a damaged copy rather than a wrong pipeline: pack it "
          "again at the other end.",
          entry.path, shown, entry.hash, actual));
    }
    package.files.push_back(PackageFile{entry.path, std::move(file_bytes)});
    position += entry.bytes;
  }
  if (position != length) {
    return Error(fmt::format(
        "{} has {} bytes after the last file its header lists. A package is exactly its header "
        "and its payload, so extra bytes mean this is not the file it says it is.",
        shown, length - position));
  }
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
