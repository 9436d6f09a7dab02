// The picture of a label map's classes: where on a frame picture the map marks something other
// than background.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "value/picture.hpp"

namespace velmor::imaging {

// The grey mask of a label map on a frame picture of the given size: 255 where the class is
// not background.
Image label_map_highlight_mask(const LabelMap& map, std::uint32_t width, std::uint32_t height);

// The picture pixels one class of a label map marks, as indices y * width + x in map order, and
// the box of the class's map cells.
struct ClassPixels {
  std::vector<std::uint64_t> pixels;
  std::uint32_t min_x = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t min_y = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t max_x = 0;
  std::uint32_t max_y = 0;
};

// The classes of the map on a width x height picture, indexed by class up to the highest class
// marked (background, 0, stays empty). A cell's picture pixel is the cell itself when the map's
// transform is the identity, else the pixel holding the cell centre mapped by that transform; a
// cell mapped off the picture or to infinity marks no pixel, though it widens its class's box.
std::vector<ClassPixels> label_map_class_pixels(const LabelMap& map, std::uint32_t width,
                                                std::uint32_t height);

}  // namespace velmor::imaging
