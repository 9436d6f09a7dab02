/*
 * Builds ZIP archives whose entries are stored without compression. The headers, the directory and
 * the end record are worked out from names, sizes and CRC-32 values alone, so a caller can write
 * them around file contents that it copies piece by piece. stored_zip uses the same frame for
 * entries held in memory. The archive is valid only if each local header is followed by exactly
 * the bytes it was computed for, in the order of the entries, with the directory last.
 */
#include "cli/support/support_zip.hpp"

#include <zlib.h>

#include <limits>

namespace velmor::cli {

namespace {

// ZIP numbers stand with the low byte first: 0x0800 is written as 00 08, whatever the byte order
// of the machine.
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

}  // namespace

// Pass the result of one piece as `crc` for the next to get the value of the whole; 0 starts a new
// one. The loop is there because zlib takes the length as a uInt, which can be narrower than
// size_t. Empty input gives `crc` back unchanged.
std::uint32_t zip_crc(std::string_view bytes, std::uint32_t crc) {
  uLong sum = crc;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t piece =
        std::min<std::size_t>(bytes.size() - done, std::numeric_limits<uInt>::max());
    sum = crc32(sum, reinterpret_cast<const Bytef*>(bytes.data() + done), static_cast<uInt>(piece));
    done += piece;
  }
  return static_cast<std::uint32_t>(sum);
}

// Writes both kinds of header, since the central one is the local one with extra fields. Without
// the name they are 30 and 46 bytes long. `offset` is used for the central kind alone.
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

Result<StoredZipFrame> stored_zip_frame(const std::vector<StoredEntry>& entries) {
  constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  const auto too_large = [] {
    return Error("the report is too large to save as a zip file; nothing was saved");
  };
  if (entries.size() > 0xFFFF) return too_large();
  StoredZipFrame frame;
  std::uint64_t at = 0;
  std::string& directory = frame.directory_and_end;
  for (const StoredEntry& entry : entries) {
    // Checked before the casts below, which would cut larger values without notice. The value
    // 0xFFFFFFFF itself is refused too, since ZIP reserves it to point to the 64-bit fields.
    if (entry.size >= kMax32 || entry.name.size() > 0xFFFF || at >= kMax32) return too_large();
    const auto size = static_cast<std::uint32_t>(entry.size);
    const auto offset = static_cast<std::uint32_t>(at);
    frame.local_headers.push_back(
        zip_entry_header(kZipLocalHeader, entry.crc, size, entry.name, offset, false));
    // `at` is where the next local header will stand. With a first entry `a.txt` of 10 bytes, the
    // header takes 30 + 5 bytes, so the second entry starts at 45.
    at += frame.local_headers.back().size() + entry.size;
    directory += zip_entry_header(kZipCentralHeader, entry.crc, size, entry.name, offset, true);
  }
  if (at >= kMax32 || directory.size() >= kMax32 || at + directory.size() >= kMax32) {
    return too_large();
  }
  // Taken before the end record is added to the same string, because the size written there must
  // cover the directory's headers alone. `at` is by now where the directory starts.
  const auto directory_size = static_cast<std::uint32_t>(directory.size());
  put32(directory, 0x06054b50);
  put16(directory, 0);
  put16(directory, 0);
  put16(directory, static_cast<std::uint32_t>(entries.size()));
  put16(directory, static_cast<std::uint32_t>(entries.size()));
  put32(directory, directory_size);
  put32(directory, static_cast<std::uint32_t>(at));
  put16(directory, 0);
  return frame;
}

Result<std::string> stored_zip(const std::vector<ZipEntry>& entries) {
  std::vector<StoredEntry> stored;
  for (const ZipEntry& entry : entries) {
    stored.push_back({entry.name, zip_crc(entry.bytes), entry.bytes.size()});
  }
  VELMOR_TRY_ASSIGN(const StoredZipFrame frame, stored_zip_frame(stored));
  std::string archive;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    archive += frame.local_headers[i];
    archive += entries[i].bytes;
  }
  archive += frame.directory_and_end;
  return archive;
}

}  // namespace velmor::cli
