/*
 * Turns a ring sector into a straight strip, with angle running along the columns and radius along
 * the rows. `plan_strip` checks the region and fixes the strip's size without needing a picture;
 * `unwrap_strip` then samples a picture by that plan, under a pose given separately. A refused
 * region is an error, whereas a ring that leaves the picture gives an empty optional, so callers
 * must tell the two apart.
 */
#include "nodes/imaging/polar_unwrap.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/number_text.hpp"
#include "core/picture.hpp"

namespace velmor::imaging {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The larger of two sides, a NaN giving way to the other.
double larger(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

}  // namespace

Result<StripPlan> plan_strip(const Region& region, std::int64_t width, StripDirection direction,
                             OuterEdge outer_edge) {
  if (region.replicate)
    return Error(
        "`region.replicate` is not available to polar_unwrap: a strip is unwrapped from one "
        "ring.");
  if (width < 0 || width > std::int64_t{kMaxPictureSide})
    return Error(fmt::format(
        "width is 0 for the ring's own length, or a number of pixels up to 16384; {} is not",
        width));
  if (region.shapes.size() != 1 || region.shapes[0].first != ShapeOp::Add)
    return Error(fmt::format(
        "the region is {} shapes, and a strip is unwrapped from one ring. Draw a single ring "
        "sector or arc.",
        region.shapes.size()));
  const auto* ring = std::get_if<RingSector>(&region.shapes[0].second);
  if (ring == nullptr) return Error("the region is not a ring: draw a ring sector or an arc");
  // An elliptical ring can differ in thickness along its two axes; the thicker one sets the row
  // count, so 10 px by 6 px gives 10 rows.
  const double thickness = larger(ring->outer_rx - ring->inner_rx, ring->outer_ry - ring->inner_ry);
  // Negated so that a NaN, left when both axes are NaN, is refused too.
  if (!(thickness >= 1))
    return Error(fmt::format(
        "the ring is {:.1f} px thick, so there is no strip to unwrap: make its inner edge smaller "
        "than its outer edge by a pixel or more",
        thickness));
  // A negative sweep becomes 0 and is refused below. A NaN passes through the clamp, and the
  // negated test catches it as well.
  const double sweep = std::clamp(ring->sweep, 0.0, 360.0);
  if (!(sweep > 0))
    return Error("the ring sector sweeps 0 degrees: give it a sweep, up to 360 for a full ring");
  double columns = static_cast<double>(width);
  if (width == 0) {
    // The mean radius of the ring, so the default width is the arc length along its middle. Radii
    // 30 and 50 with a 90 degree sweep give rho = 40 and 63 columns.
    const double rho =
        ((ring->outer_rx + ring->inner_rx) / 2 + (ring->outer_ry + ring->inner_ry) / 2) / 2;
    columns = std::max(std::round(kPi / 180 * sweep * rho), 1.0);
  }
  // Must come before the casts to unsigned below. The negated half also stops a NaN column count,
  // which std::max lets through.
  if (thickness > kMaxPictureSide || !(columns <= kMaxPictureSide))
    return Error(fmt::format(
        "the strip would be {} x {} px, more than {} each way: draw a smaller ring or set a width",
        number_text(columns), number_text(thickness), kMaxPictureSide));
  StripPlan plan;
  plan.ring = *ring;
  // Stores the clamped sweep, since `unwrap_strip` spreads its columns over this value.
  plan.ring.sweep = sweep;
  plan.columns = static_cast<std::uint32_t>(columns);
  plan.rows = static_cast<std::uint32_t>(std::round(thickness));
  plan.direction = direction;
  plan.outer_edge = outer_edge;
  return plan;
}

Result<std::optional<Frame>> unwrap_strip(const Frame& picture, const StripPlan& plan,
                                          const Transform& pose) {
  const std::size_t n = plan.columns, m = plan.rows;
  const double big_w = picture.width(), big_h = picture.height();
  const RingSector& ring = plan.ring;
  // Without pixels the upper clamp bounds below would be -1, under their lower bound of 0.
  if (picture.width() == 0 || picture.height() == 0) return std::optional<Frame>();
  std::vector<double> cos_a(n), sin_a(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Columns sample the middle of their share of the sweep. A sector from 0 to 90 degrees in 3
    // columns is read at 15, 45 and 75 counter-clockwise, or 75, 45 and 15 clockwise.
    const double phi = (static_cast<double>(k) + 0.5) / static_cast<double>(n) * ring.sweep;
    const double a = plan.direction == StripDirection::counter_clockwise
                         ? ring.start_angle + phi
                         : (ring.start_angle + ring.sweep) - phi;
    cos_a[k] = std::cos(a * kPi / 180);
    sin_a[k] = std::sin(a * kPi / 180);
  }
  std::vector<double> rxs(m), rys(m);
  for (std::size_t j = 0; j < m; ++j) {
    const double along = (static_cast<double>(j) + 0.5) / static_cast<double>(m);
    // f runs from the inner edge at 0 to the outer edge at 1, so flipping it puts the outer edge
    // in the top row.
    const double f = plan.outer_edge == OuterEdge::bottom ? along : 1 - along;
    rxs[j] = ring.inner_rx + f * (ring.outer_rx - ring.inner_rx);
    rys[j] = ring.inner_ry + f * (ring.outer_ry - ring.inner_ry);
  }
  // Row j and column k to a place in the picture. Subtracting the sine makes angles grow
  // counter-clockwise while y grows downward, and the pose is applied last.
  const auto point = [&](std::size_t j, std::size_t k) {
    return transform_apply(
        pose, Point{ring.center.x + rxs[j] * cos_a[k], ring.center.y - rys[j] * sin_a[k]});
  };
  // Every point is worked out and tested before any pixel is read; the sampling pass works them
  // out again rather than holding them all.
  for (std::size_t j = 0; j < m; ++j)
    for (std::size_t k = 0; k < n; ++k) {
      const Point p = point(j, k);
      // One point outside rejects the whole strip. Points exactly on the border pass, and NaN
      // coordinates fail because the test is negated.
      if (!(p.x >= 0 && p.x <= big_w && p.y >= 0 && p.y <= big_h)) return std::optional<Frame>();
    }
  const std::uint32_t channels = picture.channels();
  const auto data = picture.data();
  const std::int64_t w = picture.width(), h = picture.height();
  std::vector<std::uint8_t> out(n * m * channels);
  for (std::size_t i = 0; i < n * m; ++i) {
    const Point p = point(i / n, i % n);
    // Pixel centres sit at half coordinates, so subtracting 0.5 gives pixel indices. In a picture
    // 100 wide, p.x = 100 clamps to u = 99, and ix1 stays at 99 rather than running past the row.
    const double u = std::clamp(p.x - 0.5, 0.0, big_w - 1);
    const double v = std::clamp(p.y - 0.5, 0.0, big_h - 1);
    const auto ix = static_cast<std::int64_t>(std::floor(u));
    const auto iy = static_cast<std::int64_t>(std::floor(v));
    const std::int64_t ix1 = std::min(ix + 1, w - 1), iy1 = std::min(iy + 1, h - 1);
    const double fx = u - static_cast<double>(ix), fy = v - static_cast<double>(iy);
    for (std::uint32_t c = 0; c < channels; ++c) {
      const auto q = [&](std::int64_t x, std::int64_t y) {
        return static_cast<double>(data[static_cast<std::size_t>((y * w + x) * channels + c)]);
      };
      // Blends the four neighbours by distance. With fy = 0 and fx = 0.25, neighbours of 100 and
      // 200 give 125.
      const double value = (q(ix1, iy1) * fx + q(ix, iy1) * (1 - fx)) * fy +
                           (q(ix1, iy) * fx + q(ix, iy) * (1 - fx)) * (1 - fy);
      out[i * channels + c] = static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
    }
  }
  auto frame = Frame::create(plan.columns, plan.rows, picture.pixel_format(), std::move(out));
  if (!frame.ok()) return std::move(frame).error();
  return std::optional<Frame>(std::move(frame).value());
}

}  // namespace velmor::imaging
