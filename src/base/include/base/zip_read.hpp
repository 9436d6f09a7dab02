// Reading what compressed bytes hold, within a bound: zip archives held in memory (their central
// directory and each file's bytes) and deflate or gzip streams. No ZIP64, no encryption: an
// archive that needs either is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor {

// One file of a zip archive as its central directory lists it.
struct ZipMember {
  std::string name;
  std::uint16_t method = 0;  // 0 stored as it is, 8 deflated; any other is not read here
  bool encrypted = false;
  std::uint32_t packed = 0;    // bytes in the archive
  std::uint32_t unpacked = 0;  // bytes once unpacked, as the directory says
  std::uint32_t local = 0;     // where its local header begins
};

// The files of an archive, in the order of its directory; an archive of none gives none. Refused
// when no end of the directory is found or the directory runs past the archive.
Result<std::vector<ZipMember>> zip_members(std::string_view archive);

// Where a member's bytes lie in the archive, as stored (still compressed). Refused when its local
// header is damaged or its bytes run past the archive.
Result<std::string_view> zip_member_data(std::string_view archive, const ZipMember& member);

// What compressed bytes unpack to, stopped once more than `limit` bytes would come out; memory
// never grows past the limit. `over_limit` says it stopped there (the bytes are then left empty).
struct Unpacked {
  std::string bytes;
  bool over_limit = false;
};
enum class Compression : unsigned char {
  deflate,  // a raw deflate stream, as a zip member is
  gzip,     // gzip members, one after another
};
Result<Unpacked> unpack_bounded(std::string_view packed, Compression compression,
                                std::size_t limit);

}  // namespace velmor
