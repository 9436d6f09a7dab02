// Small PNG previews of pictures: the `--crop` text, cutting, reducing and encoding a picture,
// and the preview record the editor reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "value/picture.hpp"

namespace velmor::cli {

// A rectangle of a picture in its own pixels.
struct Crop {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const Crop&, const Crop&) = default;
};

// "x,y,width,height": each number trimmed, negative or zero to 0, rounded half away from zero,
// capped at 2^32 - 1.
Result<Crop> parse_crop(std::string_view text);

// The PNG of the picture, cut to the crop and reduced to at most `width` pixels wide (box average
// when it halves both ways, triangle filter otherwise); never enlarged.
Result<std::vector<std::uint8_t>> build_preview_image(const Image& picture, std::uint32_t width,
                                                      const std::optional<Crop>& crop);

// The preview record: width, height, source_width, source_height, scale, mm_per_px and the PNG as
// a data URL.
Result<nlohmann::json> preview_to_json(const Image& picture, std::uint32_t width);

}  // namespace velmor::cli
