#include "nodes/region_pixels.hpp"

#include "geometry/region_walk.hpp"

namespace velmor::nodes {

std::vector<PixelPosition> pixel_positions_in_region(const Region& region, std::uint32_t width,
                                                     std::uint32_t height) {
  // The region's rows as spans of columns whose centres lie inside it: the same pixels a test of
  // every centre in the region's bounds clipped to the picture gives, without a test per pixel.
  std::vector<PixelPosition> positions;
  region_for_each_span(region, width, height,
                       [&](std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
                         for (std::uint32_t x = x0; x < x1; ++x) positions.push_back({x, y});
                       });
  return positions;
}

}  // namespace velmor::nodes
