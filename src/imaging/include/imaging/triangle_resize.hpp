// Reducing a picture with a triangle (linear) filter whose reach grows with the reduction, so that
// every source pixel under a new pixel counts, the nearer ones more.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmor::imaging {

// The picture of `channels` interleaved 8-bit samples per pixel, `width` by `height`, resampled to
// `new_width` by `new_height` (each at least 1): each axis on its own, a new pixel's centre placed
// at (i + 0.5) times the axis's ratio, its taps weighted by a triangle as wide as the ratio (at
// least one pixel) on each side, rounded to the nearest level.
std::vector<std::uint8_t> resize_triangle(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t channels,
                                          std::uint32_t new_width, std::uint32_t new_height);

}  // namespace velmor::imaging
