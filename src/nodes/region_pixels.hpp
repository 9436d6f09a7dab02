// The whole pixels of a picture that lie inside a region, for the nodes that sample them one by
// one (colour matching, segment displays).
#pragma once

#include <cstdint>
#include <vector>

#include "value/geometry_region.hpp"

namespace velmor::nodes {

// The column and row of one pixel.
struct PixelPosition {
  std::uint32_t x = 0;
  std::uint32_t y = 0;

  friend bool operator==(const PixelPosition&, const PixelPosition&) = default;
};

// The pixels of a width x height picture whose centres (x + 0.5, y + 0.5) the region contains,
// row by row from the top and left to right in a row; empty for a region without bounds.
std::vector<PixelPosition> pixel_positions_in_region(const Region& region, std::uint32_t width,
                                                     std::uint32_t height);

}  // namespace velmor::nodes
