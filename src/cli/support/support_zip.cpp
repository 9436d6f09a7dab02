#include "cli/support/support_zip.hpp"

#include <zlib.h>

#include <limits>

namespace velmor::cli {

namespace {

void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

std::uint32_t crc_of(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t piece =
        std::min<std::size_t>(bytes.size() - done, std::numeric_limits<uInt>::max());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + done), static_cast<uInt>(piece));
    done += piece;
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

std::string zip_entry_header(std::uint32_t signature, std::uint32_t crc, std::uint32_t size,
                             std::string_view name, std::uint32_t offset, bool central) {
  std::string out;
  put32(out, signature);
  if (central) put16(out, 20);  // version made by
  put16(out, 20);               // version needed to extract
  put16(out, 0x0800);           // names are UTF-8
  put16(out, 0);                // stored
  put16(out, 0);                // time
  put16(out, 0);                // date
  put32(out, crc);
  put32(out, size);  // compressed
  put32(out, size);  // uncompressed
  put16(out, static_cast<std::uint32_t>(name.size()));
  put16(out, 0);  // extra field
  if (central) {
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, offset);
  }
  out += name;
  return out;
}

Result<std::string> stored_zip(const std::vector<ZipEntry>& entries) {
  constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  const auto too_large = [] {
    return Error("the report is too large to save as a zip file; nothing was saved");
  };
  if (entries.size() > 0xFFFF) return too_large();
  std::string archive;
  std::string directory;
  for (const ZipEntry& entry : entries) {
    if (entry.bytes.size() >= kMax32 || entry.name.size() > 0xFFFF || archive.size() >= kMax32) {
      return too_large();
    }
    const std::uint32_t crc = crc_of(entry.bytes);
    const auto size = static_cast<std::uint32_t>(entry.bytes.size());
    const auto offset = static_cast<std::uint32_t>(archive.size());
    archive += zip_entry_header(kZipLocalHeader, crc, size, entry.name, offset, false);
    archive += entry.bytes;
    directory += zip_entry_header(kZipCentralHeader, crc, size, entry.name, offset, true);
  }
  if (archive.size() >= kMax32 || directory.size() >= kMax32 ||
      archive.size() + directory.size() >= kMax32) {
    return too_large();
  }
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directory_offset);
  put16(archive, 0);
  return archive;
}

}  // namespace velmor::cli
