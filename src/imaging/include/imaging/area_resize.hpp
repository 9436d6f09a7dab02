// Scaling a picture by area: each new pixel is the average of the part of the old picture it
// covers, the old pixels cut by that part's edge weighted by their share of it. No filter is
// applied, so a reduction keeps every pixel's contribution and an enlargement repeats pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmor::imaging {

// The picture of `channels` interleaved 8-bit samples per pixel (1 to 4), `width` by `height`,
// scaled to `new_width` by `new_height` (each at least 1), rounded to the nearest level.
std::vector<std::uint8_t> resize_by_area(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t channels,
                                         std::uint32_t new_width, std::uint32_t new_height);

}  // namespace velmor::imaging
