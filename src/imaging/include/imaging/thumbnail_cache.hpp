// Small JPEG pictures of picture files, kept in a per-user folder's cache/thumbs while the
// picture is unchanged, so that a listing decodes each full-size picture once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "imaging/scaled_decode.hpp"

namespace velmor::imaging {

inline constexpr std::uint32_t kThumbnailWidth = 480;
inline constexpr std::uint32_t kThumbnailHeight = 360;
inline constexpr int kThumbnailQuality = 82;

// The largest picture a thumbnail is made of: 16384 x 16384 pixels in all, and no side longer
// than 65536. PNG and JPEG pictures are decoded at the thumbnail's size, so this bounds the time
// one takes rather than its memory.
inline constexpr DecodeBounds kThumbnailBounds{65536, 16384ull * 16384};

struct ThumbnailSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ThumbnailSize&, const ThumbnailSize&) = default;
};

// The size a width x height picture is scaled to so that it just fits 480 x 360, proportions
// kept: smaller pictures grow until one side reaches its limit. Each side at least 1.
ThumbnailSize thumbnail_size(std::uint32_t width, std::uint32_t height);

// A file's size and modification time in nanoseconds since 1970 (negative before 1970), read
// through links; none when the file cannot be looked at.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
};
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// The file the thumbnail of the picture is cached in ("{24 hex digits}.jpg" in
// `cache_folder`), for the picture's absolute path, size and time; none when the picture gives
// no usable key (it cannot be looked at, or its time is before 1970).
std::optional<std::filesystem::path> thumbnail_cache_file(
    const std::filesystem::path& picture, const std::filesystem::path& cache_folder);

// The thumbnail of a PNG, JPEG, BMP or TIFF file, made afresh: scaled by area, 8-bit RGB, JPEG
// quality 82. Fails with the codec's error when the picture cannot be read or decoded, and when
// its header declares more than `kThumbnailBounds`.
Result<std::vector<std::uint8_t>> make_thumbnail(const std::filesystem::path& picture);

// The thumbnail, from the cache in `home`/cache/thumbs when it holds one for the picture as it is
// now, else made and stored there; without a home, made afresh. Only the picture's own troubles
// fail; a cache that cannot be used only costs the reuse. Several threads and processes may ask
// at once.
Result<std::vector<std::uint8_t>> cached_thumbnail(
    const std::filesystem::path& picture, const std::optional<std::filesystem::path>& home);

// The thumbnail the cache in `home` holds for the picture as it is now, or none; nothing is
// decoded.
std::optional<std::vector<std::uint8_t>> kept_thumbnail(
    const std::filesystem::path& picture, const std::optional<std::filesystem::path>& home);

}  // namespace velmor::imaging
