// The picture of a label map's classes: where on a frame picture the map marks something other
// than background.
#pragma once

#include <cstdint>

#include "value/picture.hpp"

namespace velmor::imaging {

// The grey mask of a label map on a frame picture of the given size: 255 where the class is
// not background.
Image label_map_highlight_mask(const LabelMap& map, std::uint32_t width, std::uint32_t height);

}  // namespace velmor::imaging
