/*
 * Answers whether a picture region holds a point by passing its coordinates to the region
 * geometry.
 */
#include "expr/builtin_detail.hpp"
#include "geometry/region_geometry.hpp"

namespace velmor::builtin_detail {

Result<Value> region_contains_point(const Region& region, Point point) {
  return Value(region_contains(region, point.x, point.y));
}

}  // namespace velmor::builtin_detail
