// The questions every node that looks at part of a picture asks of its region: does a point lie
// inside, what box holds it, how big is it in whole pixels, where does it lie on a fixture, and
// what are the picture's grey levels inside it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"

namespace velmor {

// A whole-pixel rectangle; the end column and row are exclusive.
struct PixelRect {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;

  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Whether a point in region coordinates lies in the shape; edges belong to the shape.
bool region_shape_contains(const RegionShape& shape, double x, double y);

// Whether a point in picture coordinates lies in the region (later shapes win where they apply).
bool region_contains(const Region& region, double x, double y);

// The axis-aligned box around one shape, in region coordinates.
BoundingBox shape_box(const RegionShape& shape);

// A box in region coordinates carried into picture coordinates, or none when not finite.
std::optional<BoundingBox> bounds_through_pose(const Region& region, const BoundingBox& box);

// The box of one shape carried through the region's pose.
std::optional<BoundingBox> shape_box_through_pose(const Region& region, const RegionShape& shape);

// The box around the added shapes, in picture coordinates; none without an added shape.
std::optional<BoundingBox> region_bounds(const Region& region);

// The whole pixels of a box: floor of the minimum, one past the ceiling of the maximum.
PixelRect pixel_rect_of(const BoundingBox& box);

std::optional<PixelRect> region_pixel_rect(const Region& region);

// Width and height of the bounds rounded to whole pixels.
std::optional<std::pair<std::int64_t, std::int64_t>> region_pixel_size(const Region& region);

// The same, refused when either side is above the largest picture side, for callers that
// allocate a buffer of that size.
Result<std::pair<std::uint32_t, std::uint32_t>> region_buffer_size(const Region& region);

// One pixel rectangle per added shape that has bounds, in shape order.
std::vector<PixelRect> region_shape_boxes(const Region& region);

// The same shapes and texts with the fixture's pose.
Region region_place(const Region& region, const Fixture& fixture);

// A region of one added shape with the identity pose.
Region region_from_shape(RegionShape shape);

struct RegionStats {
  std::optional<double> sharpness;
  std::uint64_t pixel_count = 0;
  double mean = 0;
  double min = 0;
  double max = 0;
  double stddev = 0;
  double dark_fraction = 0;
  double bright_fraction = 0;
};

// Grey-level statistics of `picture` inside the region; the clipped fractions count the samples
// of `frame` when it has the picture's size. None when the region holds no pixel of the picture.
std::optional<RegionStats> region_picture_stats(const Frame& picture, const Frame& frame,
                                                const Region& region);

}  // namespace velmor
