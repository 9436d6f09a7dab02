// The width and height a picture file declares in its header, read without decoding the picture:
// for listings that need the size of many pictures and none of their pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace velmor::imaging {

struct PictureSide {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const PictureSide&, const PictureSide&) = default;
};

// The size a PNG's IHDR declares, or none for bytes that do not begin as a PNG with one.
std::optional<PictureSide> png_header_size(std::span<const std::uint8_t> bytes);

// The size the header of a PNG or JPEG file declares (the format told by its first bytes, not
// its name), or none when the file cannot be opened, is neither, or its header is cut short or
// declares a side of 0. Only the header's bytes are read.
std::optional<PictureSide> picture_header_size(const std::filesystem::path& path);

}  // namespace velmor::imaging
