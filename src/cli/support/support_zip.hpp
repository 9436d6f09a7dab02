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

// The whole archive; refused when an entry, the entry count or the archive would not fit the
// format's 16- and 32-bit fields.
Result<std::string> stored_zip(const std::vector<ZipEntry>& entries);

}  // namespace velmor::cli
