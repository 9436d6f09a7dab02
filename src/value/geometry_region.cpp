/*
 * Computes axis-aligned boxes around shapes and carries them into picture coordinates. A region's
 * added shapes are first joined into one box in region coordinates, and only that box goes through
 * the pose. The result can therefore be wider than the shapes themselves once the pose turns them.
 */
#include "value/geometry_region.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "value/angle_constants.hpp"

namespace velmor {

std::optional<BoundingBox> shape_bounds(const RegionShape& shape) {
  if (const auto* rect = std::get_if<Rect>(&shape)) {
    double c = 1;
    double s = 0;
    if (rect->angle != 0) {
      const double t = rect->angle * kRadiansPerDegree;
      c = std::abs(std::cos(t));
      s = std::abs(std::sin(t));
    }
    // Half the extent of the turned rectangle; the absolute cosine and sine make it hold for every
    // quadrant. Width 4 and height 2 at 90 degrees give hx of about 1 and hy of about 2.
    const double hx = (rect->width * c + rect->height * s) / 2;
    const double hy = (rect->width * s + rect->height * c) / 2;
    return BoundingBox{rect->center.x - hx, rect->center.y - hy, rect->center.x + hx,
                       rect->center.y + hy};
  }
  if (const auto* polygon = std::get_if<Polygon>(&shape)) {
    if (polygon->points.empty()) return std::nullopt;
    BoundingBox box{polygon->points[0].x, polygon->points[0].y, polygon->points[0].x,
                    polygon->points[0].y};
    for (const Point& p : polygon->points) {
      box.min_x = std::min(box.min_x, p.x);
      box.min_y = std::min(box.min_y, p.y);
      box.max_x = std::max(box.max_x, p.x);
      box.max_y = std::max(box.max_y, p.y);
    }
    return box;
  }
  const auto& ring = std::get<RingSector>(shape);
  // Takes the whole outer ellipse whatever the start angle and sweep, so a narrow sector gets a
  // box larger than itself.
  return BoundingBox{ring.center.x - ring.outer_rx, ring.center.y - ring.outer_ry,
                     ring.center.x + ring.outer_rx, ring.center.y + ring.outer_ry};
}

std::optional<BoundingBox> box_through_pose(const Transform& pose, const BoundingBox& box) {
  if (transform_is_identity(pose)) return box;
  // All four corners are needed, since after a turn or perspective any of them may be the
  // outermost.
  const std::array<Point, 4> corners = {{{box.min_x, box.min_y},
                                         {box.max_x, box.min_y},
                                         {box.min_x, box.max_y},
                                         {box.max_x, box.max_y}}};
  std::optional<BoundingBox> moved;
  for (const Point& corner : corners) {
    const Point p = transform_apply(pose, corner);
    // transform_apply() gives infinity where the divisor vanishes, and no finite box could hold
    // such a corner.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    if (!moved) {
      moved = BoundingBox{p.x, p.y, p.x, p.y};
      continue;
    }
    moved->min_x = std::min(moved->min_x, p.x);
    moved->min_y = std::min(moved->min_y, p.y);
    moved->max_x = std::max(moved->max_x, p.x);
    moved->max_y = std::max(moved->max_y, p.y);
  }
  return moved;
}

std::optional<BoundingBox> shapes_bounds(const Region& region) {
  std::optional<BoundingBox> all;
  for (const auto& [op, shape] : region.shapes) {
    if (op != ShapeOp::Add) continue;
    const auto box = shape_bounds(shape);
    // An added polygon without points is passed over and does not void the boxes of the other
    // shapes.
    if (!box) continue;
    if (!all) {
      all = box;
      continue;
    }
    all->min_x = std::min(all->min_x, box->min_x);
    all->min_y = std::min(all->min_y, box->min_y);
    all->max_x = std::max(all->max_x, box->max_x);
    all->max_y = std::max(all->max_y, box->max_y);
  }
  if (!all) return std::nullopt;
  return box_through_pose(region.pose, *all);
}

}  // namespace velmor
