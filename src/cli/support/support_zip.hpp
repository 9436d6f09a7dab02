// The zip file a support report is saved as when it cannot be sent: entries stored as they are
// (no compression), names in UTF-8, no times, no extra fields, no ZIP64.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

struct ZipEntry {
  std::string name;
  std::string bytes;
};

inline constexpr std::uint32_t kZipLocalHeader = 0x04034b50;
inline constexpr std::uint32_t kZipCentralHeader = 0x02014b50;

// A local file header (`central` false) or a central-directory header, name included.
std::string zip_entry_header(std::uint32_t signature, std::uint32_t crc, std::uint32_t size,
                             std::string_view name, std::uint32_t offset, bool central);

// What the archive needs to know of an entry before its bytes are written.
struct StoredEntry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

// The archive's own bytes around its entries' bytes: the local header that goes before each
// entry, and the central directory with its end record after the last, so that the entries' bytes
// can be copied in between as they are read. Refused when an entry, the entry count or the archive
// would not fit the format's 16- and 32-bit fields.
struct StoredZipFrame {
  std::vector<std::string> local_headers;
  std::string directory_and_end;
};
Result<StoredZipFrame> stored_zip_frame(const std::vector<StoredEntry>& entries);

// The whole archive, made in memory.
Result<std::string> stored_zip(const std::vector<ZipEntry>& entries);

// The ZIP CRC-32 of `bytes`, going on from `crc` (0 to start).
std::uint32_t zip_crc(std::string_view bytes, std::uint32_t crc = 0);

}  // namespace velmor::cli
