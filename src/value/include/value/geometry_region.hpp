// The run-time form of a region: shapes added or subtracted in order, the fixture it hangs on or
// the list it is replicated over, and the pose that places it in a picture.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "value/geometry.hpp"

namespace velmor {

enum class ShapeOp { Add, Subtract };

// A rectangle turned by `angle` degrees about its centre.
struct Rect {
  Point center;
  double width = 0;
  double height = 0;
  double angle = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Polygon {
  std::vector<Point> points;

  friend bool operator==(const Polygon&, const Polygon&) = default;
};

// The part of the ring between an outer and an inner ellipse (axes along x and y; an inner radius
// of 0 means no hole) from `start_angle` through `sweep` degrees.
struct RingSector {
  Point center;
  double outer_rx = 0;
  double outer_ry = 0;
  double inner_rx = 0;
  double inner_ry = 0;
  double start_angle = 0;
  double sweep = 0;

  friend bool operator==(const RingSector&, const RingSector&) = default;
};

using RegionShape = std::variant<Rect, Polygon, RingSector>;

struct Region {
  std::vector<std::pair<ShapeOp, RegionShape>> shapes;
  std::optional<std::string> relative_to;
  std::optional<std::string> replicate;
  Transform pose;  // region coordinates to picture coordinates

  friend bool operator==(const Region&, const Region&) = default;
};

// A real rectangle aligned with the picture's axes.
struct BoundingBox {
  double min_x = 0;
  double min_y = 0;
  double max_x = 0;
  double max_y = 0;

  friend bool operator==(const BoundingBox&, const BoundingBox&) = default;
};

// The axis-aligned box around one shape, in region coordinates; none for a polygon without
// points.
std::optional<BoundingBox> shape_bounds(const RegionShape& shape);

// A box in region coordinates carried through a pose into picture coordinates: the box around
// its four carried corners, or none when a carried corner is not finite.
std::optional<BoundingBox> box_through_pose(const Transform& pose, const BoundingBox& box);

// The box around a region's added shapes carried through its pose, or none when it has no added
// shape or a carried corner is not finite. Subtracted shapes do not widen it.
std::optional<BoundingBox> shapes_bounds(const Region& region);

}  // namespace velmor
