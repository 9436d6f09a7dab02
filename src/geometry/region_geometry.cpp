/*
 * Answers questions about a region, a list of added and subtracted shapes under one pose: which
 * points it holds, how large it is, and what gray statistics a picture has inside it. Points go
 * through the inverse pose into region coordinates, while shape boxes go out through the pose and
 * are rounded to whole pixels. The statistics follow row spans from the region walk, which itself
 * calls back here for the pixel rectangle and the exact shape tests.
 */
#include "geometry/region_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/region_walk.hpp"
#include "value/angle_constants.hpp"

namespace velmor {
namespace {

// Avoids the undefined behaviour of an out-of-range cast: NaN gives 0 and large values stop at the
// type's ends. The upper test is >= because 2^63 does not fit, while -2^63 does.
std::int64_t saturate(double v) {
  if (std::isnan(v)) return 0;
  constexpr double limit = 9223372036854775808.0;  // 2^63
  if (v >= limit) return std::numeric_limits<std::int64_t>::max();
  if (v < -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

std::int64_t plus_one(std::int64_t v) {
  return v == std::numeric_limits<std::int64_t>::max() ? v : v + 1;
}

// Turns the offset into the rectangle's own axes and compares it with the half sizes, edges
// included. At 90 degrees u becomes |dy| and v becomes |dx|.
bool rect_contains(const Rect& r, double x, double y) {
  const double dx = x - r.center.x;
  const double dy = y - r.center.y;
  double u;
  double v;
  if (r.angle == 0) {
    u = std::abs(dx);
    v = std::abs(dy);
  } else {
    const double t = r.angle * kRadiansPerDegree;
    const double c = std::cos(t);
    const double s = std::sin(t);
    u = std::abs(dx * c - dy * s);
    v = std::abs(dx * s + dy * c);
  }
  return r.width / 2 >= u && r.height / 2 >= v;
}

bool polygon_contains(const Polygon& polygon, double x, double y) {
  const auto& pts = polygon.points;
  if (pts.size() < 3) return false;
  bool inside = false;
  std::size_t j = pts.size() - 1;
  for (std::size_t i = 0; i < pts.size(); j = i++) {
    const Point& pi = pts[i];
    const Point& pj = pts[j];
    // The y test skips horizontal edges, so the divisor is never 0. polygon_spans repeats this
    // formula and has to change with it. For a square from (0,0) to (4,4) and the point (2,2), the
    // edge at x = 4 flips the answer and the one at x = 0 does not.
    if ((y < pi.y) != (y < pj.y) && x < (y - pi.y) * (pj.x - pi.x) / (pj.y - pi.y) + pi.x) {
      inside = !inside;
    }
  }
  return inside;
}

bool ring_contains(const RingSector& r, double x, double y) {
  if (!(r.outer_rx > 0) || !(r.outer_ry > 0)) return false;
  const double dx = x - r.center.x;
  const double dy = y - r.center.y;
  const double ox = dx / r.outer_rx;
  const double oy = dy / r.outer_ry;
  if (ox * ox + oy * oy > 1) return false;
  if (r.inner_rx > 0 && r.inner_ry > 0) {
    const double ix = dx / r.inner_rx;
    const double iy = dy / r.inner_ry;
    if (ix * ix + iy * iy < 1) return false;
  }
  if (r.sweep >= 360) return true;
  const double angle = std::atan2(-dy, dx) * kDegreesPerRadian;
  // How far the point lies past start_angle, within one turn. With start_angle 350 and a point at
  // 5 degrees, fmod gives -345 and adding 360 gives 15, which a sweep of 20 includes.
  double h = std::fmod(angle - r.start_angle, 360.0);
  if (h < 0) h += 360;
  return r.sweep >= h;
}

}  // namespace

bool region_shape_contains(const RegionShape& shape, double x, double y) {
  if (const auto* rect = std::get_if<Rect>(&shape)) return rect_contains(*rect, x, y);
  if (const auto* polygon = std::get_if<Polygon>(&shape)) return polygon_contains(*polygon, x, y);
  return ring_contains(std::get<RingSector>(shape), x, y);
}

bool region_contains(const Region& region, double x, double y) {
  if (!transform_is_identity(region.pose)) {
    auto inverse = transform_inverse(region.pose);
    if (!inverse) return false;
    const Point p = transform_apply(*inverse, Point{x, y});
    x = p.x;
    y = p.y;
  }
  bool inside = false;
  // Later shapes override earlier ones, so list order matters: with add A, subtract B, add C, a
  // point in all three is inside, and one in A and B alone is outside.
  for (const auto& [op, shape] : region.shapes) {
    if (region_shape_contains(shape, x, y)) inside = op == ShapeOp::Add;
  }
  return inside;
}

BoundingBox shape_box(const RegionShape& shape) {
  // A polygon without points has an empty box, which widens nothing it is joined with.
  constexpr double big = std::numeric_limits<double>::max();
  return shape_bounds(shape).value_or(BoundingBox{big, big, -big, -big});
}

std::optional<BoundingBox> bounds_through_pose(const Region& region, const BoundingBox& box) {
  return box_through_pose(region.pose, box);
}

std::optional<BoundingBox> shape_box_through_pose(const Region& region, const RegionShape& shape) {
  return bounds_through_pose(region, shape_box(shape));
}

std::optional<BoundingBox> region_bounds(const Region& region) {
  return shapes_bounds(region);
}

// The high sides are exclusive and lie one past the ceiling, so the rectangle may be a pixel wider
// than the box needs. A side from 2.3 to 5.0 gives 2 to 6.
PixelRect pixel_rect_of(const BoundingBox& box) {
  return PixelRect{saturate(std::floor(box.min_x)), saturate(std::floor(box.min_y)),
                   plus_one(saturate(std::ceil(box.max_x))),
                   plus_one(saturate(std::ceil(box.max_y)))};
}

std::optional<PixelRect> region_pixel_rect(const Region& region) {
  auto box = region_bounds(region);
  if (!box) return std::nullopt;
  return pixel_rect_of(*box);
}

// Rounds the extent of the box itself, not of its pixel rectangle: 2.3 to 5.0 is 2.7 wide and
// gives 3, where pixel_rect_of spans 4.
std::optional<std::pair<std::int64_t, std::int64_t>> region_pixel_size(const Region& region) {
  auto box = region_bounds(region);
  if (!box) return std::nullopt;
  return std::make_pair(saturate(std::round(box->max_x - box->min_x)),
                        saturate(std::round(box->max_y - box->min_y)));
}

Result<std::pair<std::uint32_t, std::uint32_t>> region_buffer_size(const Region& region) {
  auto size = region_pixel_size(region);
  if (!size) return Error("this region covers no area: it has no added shape with bounds");
  const auto [w, h] = *size;
  // Checked at 64 bits, before the casts below could drop high bits.
  if (w < 0 || h < 0 || w > kMaxPictureSide || h > kMaxPictureSide) {
    return Error("this region is " + std::to_string(w) + " x " + std::to_string(h) +
                 " pixels, and a region may be at most " + std::to_string(kMaxPictureSide) +
                 " pixels on a side");
  }
  return std::make_pair(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
}

std::vector<PixelRect> region_shape_boxes(const Region& region) {
  std::vector<PixelRect> boxes;
  for (const auto& [op, shape] : region.shapes) {
    if (op != ShapeOp::Add) continue;
    if (auto box = shape_box_through_pose(region, shape)) boxes.push_back(pixel_rect_of(*box));
  }
  return boxes;
}

Region region_place(const Region& region, const Fixture& fixture) {
  auto own = [](const Fixture& f) {
    // The angle is negated because y grows downward and positive angles turn counterclockwise on
    // the picture, as in rect_contains. A fixture at (100,50) turned 90 degrees carries (10,0) to
    // (100,40).
    const double t = -f.angle * kRadiansPerDegree;
    Transform m;
    m.m = {{{std::cos(t), -std::sin(t), f.x}, {std::sin(t), std::cos(t), f.y}, {0, 0, 1}}};
    return m;
  };
  // The pose comes from the fixture and its ancestors alone; region.pose is not read.
  Transform pose = own(fixture);
  for (const Fixture* parent = fixture.parent.get(); parent != nullptr;
       parent = parent->parent.get()) {
    pose = transform_compose(pose, own(*parent));
  }
  Region placed;
  placed.shapes = region.shapes;
  placed.relative_to = region.relative_to;
  placed.replicate = region.replicate;
  placed.pose = pose;
  return placed;
}

Region region_from_shape(RegionShape shape) {
  Region region;
  region.shapes.emplace_back(ShapeOp::Add, std::move(shape));
  return region;
}

std::optional<RegionStats> region_picture_stats(const Frame& picture, const Frame& frame,
                                                const Region& region) {
  const std::uint32_t w = picture.width();
  const std::uint32_t h = picture.height();
  // The samples are indexed with the picture's coordinates, so they are counted only when both
  // frames have the same size.
  const bool count_samples = frame.width() == w && frame.height() == h;
  const std::uint32_t channels = frame.channels();
  const std::uint8_t* samples = frame.data().data();
  std::uint64_t n = 0;
  double sum = 0;
  double mean = 0;
  double m2 = 0;
  double lo = 0;
  double hi = 0;
  std::uint64_t counted = 0;
  std::uint64_t dark = 0;
  std::uint64_t bright = 0;
  region_for_each_span(region, w, h, [&](std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      const double g = *picture.gray_at(x, y);
      ++n;
      if (n == 1) {
        lo = hi = g;
      } else {
        lo = std::min(lo, g);
        hi = std::max(hi, g);
      }
      sum += g;
      // Running mean and squared deviations, updated in one pass. Grays 2 and 4 move the mean from
      // 2 to 3 and m2 to (4 - 3) * (4 - 2) = 2, a deviation of sqrt(2 / 2) = 1.
      const double next_mean = mean + (g - mean) / static_cast<double>(n);
      m2 += (g - next_mean) * (g - mean);
      mean = next_mean;
      if (count_samples) {
        const std::size_t at = (static_cast<std::size_t>(w) * y + x) * channels;
        for (std::uint32_t c = 0; c < channels; ++c) {
          const std::uint8_t s = samples[at + c];
          ++counted;
          if (s == 0) ++dark;
          if (s == 255) ++bright;
        }
      }
    }
  });
  if (n == 0) return std::nullopt;

  // Thins the gradient grid so that a large region costs about a million samples: 4,000,000 pixels
  // give a step of 2.
  double step_real = std::ceil(std::sqrt(static_cast<double>(n) / 1000000.0));
  std::uint64_t step =
      step_real < 1 ? 1 : static_cast<std::uint64_t>(std::min(step_real, 4294967295.0));
  double grad_sum = 0;
  std::uint64_t m = 0;
  auto g = [&](std::uint32_t x, std::uint32_t y) {
    return static_cast<double>(*picture.gray_at(x, y));
  };
  region_for_each_span(region, w, h, [&](std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
    if (y == 0 || y % step != 0 || y + 1 >= h) return;
    // The first multiple of step at or after x0, so that all rows share one grid: x0 = 5 with step
    // 4 gives 8.
    std::uint64_t x = x0 % step == 0 ? x0 : x0 + (step - x0 % step);
    for (; x < x1; x += step) {
      if (x == 0 || x + 1 >= w) continue;
      const auto cx = static_cast<std::uint32_t>(x);
      const double gx = (g(cx + 1, y - 1) + 2 * g(cx + 1, y) + g(cx + 1, y + 1)) -
                        (g(cx - 1, y - 1) + 2 * g(cx - 1, y) + g(cx - 1, y + 1));
      const double gy = (g(cx - 1, y + 1) + 2 * g(cx, y + 1) + g(cx + 1, y + 1)) -
                        (g(cx - 1, y - 1) + 2 * g(cx, y - 1) + g(cx + 1, y - 1));
      grad_sum += gx * gx + gy * gy;
      ++m;
    }
  });
  RegionStats stats;
  stats.pixel_count = n;
  stats.mean = sum / static_cast<double>(n);
  stats.min = lo;
  stats.max = hi;
  stats.stddev = std::sqrt(m2 / static_cast<double>(n));
  if (counted > 0) {
    stats.dark_fraction = static_cast<double>(dark) / static_cast<double>(counted);
    stats.bright_fraction = static_cast<double>(bright) / static_cast<double>(counted);
  }
  // Each side of the gradient kernel weighs 4, hence the 0.25: a ramp of 10 grays per pixel has gx
  // = 80 and a sharpness of 20.
  if (m > 0) stats.sharpness = std::sqrt(grad_sum / static_cast<double>(m)) * 0.25;
  return stats;
}

}  // namespace velmor
