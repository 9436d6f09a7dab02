// Pictures decoded straight into a smaller size, for thumbnails of pictures far larger than the
// thumbnail: the decoder's rows are folded into the small picture as they come, so memory is
// that of the small picture and a few rows, whatever the picture's own size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/result.hpp"

namespace velmor::imaging {

// 8-bit RGB pixels, width x height x 3 bytes, row after row.
struct ScaledPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

// The size a picture of the given size is scaled to.
struct ScaledSide {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
using ScaledSizeFor = std::function<ScaledSide(std::uint32_t width, std::uint32_t height)>;

// The largest picture a scaled decode takes, checked against its header before any pixel is
// read: each side, and the count of pixels.
struct DecodeBounds {
  std::uint32_t side = 0;
  std::uint64_t pixels = 0;
};

// Whether a width x height picture is within the bounds.
bool within_bounds(const DecodeBounds& bounds, std::uint64_t width, std::uint64_t height);
// The refusal of a picture past them (kind UnreadableFormat).
Error over_bounds_error(const DecodeBounds& bounds, std::uint64_t width, std::uint64_t height);

// A PNG file read row by row, each row brought to 8-bit RGB (grey repeated, alpha dropped,
// 16-bit samples rounded to 8 bits) and scaled by area into `size_for` of the picture's size. An
// interlaced picture is scaled from its last pass alone, the odd rows at full width, so that it
// too is never held whole. Refused with the codec's words when damaged or cut short, and when
// the header declares more than `bounds`.
Result<ScaledPicture> decode_png_file_scaled(const std::filesystem::path& path,
                                             const ScaledSizeFor& size_for,
                                             const DecodeBounds& bounds);

}  // namespace velmor::imaging
