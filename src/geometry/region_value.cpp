/*
 * Wraps a rectangle as a one-shape region value, with its angle set to 0.
 */
#include "geometry/region_value.hpp"

#include "geometry/region_geometry.hpp"

namespace velmor {

Value region_value(const Rect& rectangle) {
  return Value(region_from_shape(Rect{rectangle.center, rectangle.width, rectangle.height, 0.0}));
}

}  // namespace velmor
