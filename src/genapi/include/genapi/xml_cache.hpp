// A camera's feature description: where the camera keeps it, read out of the camera's memory and
// unpacked when it is a zip archive, and kept in a per-user cache folder so that the next opening
// of a camera with the same description reads a local file instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "genapi/register_port.hpp"
#include "genapi/tree.hpp"

namespace velmor::genapi {

// The most a camera's stored description may hold, and the most it may unpack to.
inline constexpr std::uint64_t kMaxStoredDescription = 16u << 20;
inline constexpr std::uint64_t kMaxUnpackedDescription = 64u << 20;

// A `local:file;address;length` location, read.
struct XmlLocation {
  std::string normalised;  // white space removed at both ends, then NULs at the end
  std::string file;        // the stored file's name, as written
  std::uint64_t address = 0;
  std::uint64_t length = 0;
};
Result<XmlLocation> parse_xml_location(std::string_view location);

// The feature tree of the camera behind `port`, from the cache when it holds this description.
Result<NodeMap> genapi_xml_cache(RegisterPort& port);
// The description's XML bytes read out of the camera, unpacked when stored as a zip archive.
Result<Bytes> genapi_fetch_xml(RegisterPort& port, std::string_view location);

// The cache folder the environment names, or none when caching is off or no home is known.
std::optional<std::filesystem::path> xml_cache_folder();
// The cache file's name for a location and the first bytes of the stored file.
std::string xml_cache_file_name(std::string_view location, std::span<const std::uint8_t> head);

// The first entry of a zip archive held in memory, inflated; at most `limit` bytes.
Result<Bytes> unzip_first_entry(std::span<const std::uint8_t> archive, std::uint64_t limit);

}  // namespace velmor::genapi
