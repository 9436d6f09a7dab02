/*
 * Makes JPEG thumbnails of picture files and keeps them in a folder under an optional home.
 * cached_thumbnail works out the cache file's name, returns its bytes if they can be read, and
 * otherwise decodes, shrinks and encodes the picture and stores the result. The name is a digest
 * over the picture's path, size and modification time, so a changed picture simply misses its old
 * entry. Trouble with the cache costs only repeated work, while trouble with the picture is
 * returned as an error.
 */
#include "imaging/thumbnail_cache.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "imaging/area_resize.hpp"
#include "imaging/picture_codec.hpp"
#include "imaging/picture_header.hpp"
#include "imaging/scaled_decode.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"

namespace velmor::imaging {
namespace fs = std::filesystem;

namespace {

// Keeps very thin pictures at least one pixel wide or high: 10 x 0.02 rounds to 0 and becomes 1.
std::uint32_t scaled_side(std::uint32_t side, double factor) {
  const double scaled = std::round(side * factor);
  return scaled < 1 ? 1 : static_cast<std::uint32_t>(scaled);
}

// Writes the bytes through the atomic writer, so that a reader finds no file or a whole one.
// Failures are silent: the cache only saves work.
void store_in_cache(const fs::path& cache_file, std::span<const std::uint8_t> bytes) {
  (void)write_file_atomic(
      cache_file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

// The smaller factor keeps both sides inside the box: if the box were 200 x 100, a 2000 x 500
// picture would take 0.1, not 0.2, and give 200 x 50. The factor is not capped at 1, so a small
// picture gets a size larger than its own.
ThumbnailSize thumbnail_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return {1, 1};
  const double factor = std::min(static_cast<double>(kThumbnailWidth) / width,
                                 static_cast<double>(kThumbnailHeight) / height);
  return {scaled_side(width, factor), scaled_side(height, factor)};
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
  os::FileStatus status;
  if (os::status_of(path, status, true) != 0) return std::nullopt;
  return FileStamp{status.size, status.modified_ns};
}

std::optional<fs::path> thumbnail_cache_file(const fs::path& picture,
                                             const fs::path& cache_folder) {
  const std::optional<FileStamp> stamp = file_stamp(picture);
  if (!stamp || stamp->modified_ns < 0 || picture.empty()) return std::nullopt;
  std::error_code ec;
  // The absolute path keeps equal relative names in different working folders apart.
  const fs::path absolute = fs::absolute(picture, ec);
  if (ec) return std::nullopt;
  // The line breaks keep neighbouring numbers from running together: size 12 with time 3 differs
  // from size 1 with time 23. The width is included so that changing kThumbnailWidth leads to new
  // files.
  const std::string key = path_utf8(absolute) + "\n" + std::to_string(stamp->size) + "\n" +
                          std::to_string(stamp->modified_ns) + "\n" +
                          std::to_string(kThumbnailWidth);
  Result<std::string> digest = sha256_digest(key);
  if (!digest.ok()) return std::nullopt;
  return cache_folder / (utf8_path(digest->substr(kDigestPrefix.size(), 24) + ".jpg"));
}

Result<std::vector<std::uint8_t>> make_thumbnail(const fs::path& picture) {
  const std::optional<PictureCodec> codec = picture_decoder_for_path(picture);
  if (!codec) {
    return Error(
        "the extension of " + path_utf8(picture) + " is not .png, .jpg, .jpeg, .bmp, .tif or .tiff",
        ErrorKind::UnreadableFormat);
  }
  // A picture past the bounds is refused from its header, before its file is read.
  if (const std::optional<PictureSide> side = picture_header_size(picture)) {
    if (!within_bounds(kThumbnailBounds, side->width, side->height)) {
      return over_bounds_error(kThumbnailBounds, side->width, side->height);
    }
  }
  // A PNG is read row by row straight into the thumbnail's size.
  if (*codec == PictureCodec::Png) {
    const ScaledSizeFor size_for = [](std::uint32_t width, std::uint32_t height) {
      const ThumbnailSize size = thumbnail_size(width, height);
      return ScaledSide{size.width, size.height};
    };
    VELMOR_TRY_ASSIGN(const ScaledPicture scaled,
                      decode_png_file_scaled(picture, size_for, kThumbnailBounds));
    return encode_jpeg(scaled.rgb, scaled.width, scaled.height, 3, kThumbnailQuality);
  }
  VELMOR_TRY_ASSIGN(const std::string bytes, read_file(picture, kPictureDecodeLimit));
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size());
  // A JPEG is decoded at the smallest scale that still covers the thumbnail.
  Result<DecodedPicture> decoded =
      *codec == PictureCodec::Jpeg ? decode_jpeg_reduced(data, kThumbnailWidth, kThumbnailHeight)
                                   : decode_picture_bytes(*codec, data);
  if (!decoded.ok()) return std::move(decoded).error();
  const ThumbnailSize size = thumbnail_size(decoded->width, decoded->height);
  // Both sides are copied before the picture is moved from below. For a JPEG they are the reduced
  // decode's sides, which are what the resize needs.
  const std::uint32_t width = decoded->width;
  const std::uint32_t height = decoded->height;
  const PixelVector rgb = decoded_to_rgb8(std::move(*decoded));
  const std::vector<std::uint8_t> scaled =
      resize_by_area(rgb, width, height, 3, size.width, size.height);
  return encode_jpeg(scaled, size.width, size.height, 3, kThumbnailQuality);
}

namespace {

// The cache file for the picture in `home`, its folder made; none when there is no home or it
// gives no usable key.
std::optional<fs::path> cache_file_in(const fs::path& picture,
                                      const std::optional<fs::path>& home) {
  if (!home) return std::nullopt;
  const fs::path folder = *home / "cache" / "thumbs";
  std::error_code ec;
  // Made before any lookup, so even a call that only reads may create the folder.
  os::create_directories(folder, ec);
  if (ec) return std::nullopt;
  return thumbnail_cache_file(picture, folder);
}

std::optional<std::vector<std::uint8_t>> read_cache_file(const std::optional<fs::path>& file) {
  if (!file) return std::nullopt;
  Result<std::string> kept = read_file(*file);
  if (!kept.ok()) return std::nullopt;
  return std::vector<std::uint8_t>(kept->begin(), kept->end());
}

}  // namespace

// Never makes a thumbnail: an empty result means either that none is kept or that the cache cannot
// be used.
std::optional<std::vector<std::uint8_t>> kept_thumbnail(const fs::path& picture,
                                                        const std::optional<fs::path>& home) {
  return read_cache_file(cache_file_in(picture, home));
}

Result<std::vector<std::uint8_t>> cached_thumbnail(const fs::path& picture,
                                                   const std::optional<fs::path>& home) {
  // The name must be fixed before the picture is decoded. If the file changes in between, the new
  // thumbnail lands under the old stamp and later calls miss it; naming it afterwards could file
  // an old thumbnail under the new stamp.
  const std::optional<fs::path> cache_file = cache_file_in(picture, home);
  if (std::optional<std::vector<std::uint8_t>> kept = read_cache_file(cache_file)) return *kept;
  // A failure returns here with nothing stored, so the next call tries the picture again.
  VELMOR_TRY_ASSIGN(std::vector<std::uint8_t> thumbnail, make_thumbnail(picture));
  if (cache_file) store_in_cache(*cache_file, thumbnail);
  return thumbnail;
}

}  // namespace velmor::imaging
