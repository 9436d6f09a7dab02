/*
 * Selects the edge points that lie within a band around a circle and whose gradient runs roughly
 * along the radius, outward or inward. build_point_grid sorts point indices into square cells, and
 * select_band_points uses them to pass over cells that cannot touch the band. Both the grid path
 * and the full scan end in split, which makes the exact decision. The grid stores indices, so it
 * must be used with the same points in the same order. Results are indices into the points, in
 * ascending order.
 */
#include "nodes/band_select.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "value/angle_constants.hpp"

namespace velmor::nodes {
namespace {

constexpr double kRadialCosine = 0.866;  // cos 30 degrees, rounded down a little

// Cells a grid may hold for each point before it is not worth building.
constexpr std::size_t kCellsPerPoint = 64;
// Sets a floor of 65536 cells, which applies to sets of fewer than 1024 points, as 64 * 1024 is
// 65536.
constexpr std::size_t kMinCellBudget = 1 << 16;

// floor(value), 0 when negative or not a number, at most `last`.
std::size_t clamped_index(double value, std::size_t last) {
  const double f = std::floor(value);
  // Written as a negated test so that NaN also gives 0. Both bounds are checked before the cast,
  // because converting an out-of-range double is undefined. With `last` 9, -3 gives 0 and 12.7
  // gives 9.
  if (!(f > 0.0)) return 0;
  return f >= static_cast<double>(last) ? last : static_cast<std::size_t>(f);
}

// The selection over the points picked by `index` (positions 0 to count - 1), as those positions.
template <typename Index>
std::vector<std::size_t> split(std::span<const imaging::EdgePoint> points, std::size_t count,
                               Index index, double cx, double cy, double radius, double band,
                               imaging::Polarity polarity) {
  std::vector<std::size_t> outward, inward;
  for (std::size_t k = 0; k < count; ++k) {
    const imaging::EdgePoint& p = points[index(k)];
    const double vx = p.x - cx;
    const double vy = p.y - cy;
    const double squared = vx * vx + vy * vy;
    // A point exactly on the centre has no radial direction and would cause a division by zero
    // below.
    if (squared == 0.0) continue;
    const double d = std::sqrt(squared);
    if (std::abs(d - radius) > band) continue;
    const double t = p.direction * kRadiansPerDegree;
    // The gradient points along (cos t, -sin t) in picture coordinates.
    const double c = (vx * std::cos(t) - vy * std::sin(t)) / d;
    // c is the cosine of the angle between the radius and the gradient. For a point right of the
    // centre, direction 0 gives 1 (outward), 180 gives -1 (inward) and 90 gives 0, which is
    // dropped. NaN coordinates fail both comparisons and are dropped too.
    if (c >= kRadialCosine) {
      outward.push_back(k);
    } else if (c <= -kRadialCosine) {
      inward.push_back(k);
    }
  }
  switch (polarity) {
    case imaging::Polarity::dark_to_light:
      return outward;
    case imaging::Polarity::light_to_dark:
      return inward;
    case imaging::Polarity::either:
    default:
      // The larger group wins as a whole and the two are never mixed. A tie goes to outward.
      return inward.size() > outward.size() ? inward : outward;
  }
}

}  // namespace

PointGrid build_point_grid(std::span<const imaging::EdgePoint> points) {
  PointGrid grid;
  const auto placed = [](const imaging::EdgePoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
  };
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
  double max_x = -min_x, max_y = -min_x;
  for (const imaging::EdgePoint& p : points) {
    if (!placed(p)) continue;
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  }
  // With no finite point the bounds are still +infinity and -infinity, so this test fails.
  if (!(min_x <= max_x)) return grid;  // no placed point
  const std::size_t budget = std::max(kMinCellBudget, kCellsPerPoint * points.size());
  // The extra 1 gives the largest coordinate a cell of its own when it falls on a boundary: a span
  // of exactly 2 cells needs 3 columns.
  const double columns = std::floor((max_x - min_x) / PointGrid::kCell) + 1;
  const double rows = std::floor((max_y - min_y) / PointGrid::kCell) + 1;
  // The product is compared as doubles before any cast, so a huge or infinite span cannot overflow
  // size_t. For 100 points, 300 by 200 cells fit the budget of 65536, while 300 by 300 do not.
  if (!(columns * rows <= static_cast<double>(budget))) return grid;
  grid.origin_x = min_x;
  grid.origin_y = min_y;
  grid.columns = static_cast<std::size_t>(columns);
  grid.rows = static_cast<std::size_t>(rows);
  grid.cells.resize(grid.columns * grid.rows);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const imaging::EdgePoint& p = points[i];
    if (!placed(p)) continue;
    const std::size_t c = clamped_index((p.x - min_x) / PointGrid::kCell, grid.columns - 1);
    const std::size_t r = clamped_index((p.y - min_y) / PointGrid::kCell, grid.rows - 1);
    grid.cells[c + r * grid.columns].push_back(i);
  }
  return grid;
}

std::vector<std::size_t> split_band_by_polarity(std::span<const imaging::EdgePoint> points,
                                                double cx, double cy, double radius, double band,
                                                imaging::Polarity polarity) {
  return split(
      points, points.size(), [](std::size_t k) { return k; }, cx, cy, radius, band, polarity);
}

std::vector<std::size_t> select_band_points(const PointGrid& grid,
                                            std::span<const imaging::EdgePoint> points, double cx,
                                            double cy, double radius, double band,
                                            imaging::Polarity polarity) {
  const double g = radius + band;
  // Without a usable grid or a finite reach, every point is tested directly.
  if (!std::isfinite(g) || grid.columns == 0)
    return split_band_by_polarity(points, cx, cy, radius, band, polarity);
  const double cell = PointGrid::kCell;
  // Clamping keeps the range inside the grid. A circle lying wholly to one side still visits
  // border cells, which the distance tests below can discard.
  const std::size_t c0 = clamped_index((cx - g - grid.origin_x) / cell, grid.columns - 1);
  const std::size_t c1 = clamped_index((cx + g - grid.origin_x) / cell, grid.columns - 1);
  const std::size_t r0 = clamped_index((cy - g - grid.origin_y) / cell, grid.rows - 1);
  const std::size_t r1 = clamped_index((cy + g - grid.origin_y) / cell, grid.rows - 1);
  std::vector<std::size_t> taken;
  for (std::size_t r = r0; r <= r1; ++r) {
    const double y_lo = grid.origin_y + cell * static_cast<double>(r);
    const double y_hi = y_lo + cell;
    // Nearest and farthest vertical distance from the centre to this row. For a row spanning 10 to
    // 20, a centre at 4 gives 6 and 16, and a centre at 13 gives 0 and 7.
    const double dyn = std::max({y_lo - cy, 0.0, cy - y_hi});
    const double dyf = std::max(std::abs(cy - y_lo), std::abs(cy - y_hi));
    for (std::size_t c = c0; c <= c1; ++c) {
      const double x_lo = grid.origin_x + cell * static_cast<double>(c);
      const double x_hi = x_lo + cell;
      const double dxn = std::max({x_lo - cx, 0.0, cx - x_hi});
      const double dxf = std::max(std::abs(cx - x_lo), std::abs(cx - x_hi));
      // The slack of 1 keeps borderline cells, so rounding here cannot lose a point that split
      // would accept. With radius 50 and band 5, a cell is skipped if its nearest corner or edge
      // is beyond 56 or its farthest corner is closer than 44.
      if (std::sqrt(dxn * dxn + dyn * dyn) > g + 1) continue;              // wholly outside
      if (std::sqrt(dxf * dxf + dyf * dyf) < radius - band - 1) continue;  // wholly inside
      const std::vector<std::size_t>& held = grid.cells[c + r * grid.columns];
      taken.insert(taken.end(), held.begin(), held.end());
    }
  }
  // Cells are gathered row by row, so sorting restores the order of the points and gives the same
  // order as the full scan.
  std::sort(taken.begin(), taken.end());
  std::vector<std::size_t> chosen = split(
      points, taken.size(), [&](std::size_t k) { return taken[k]; }, cx, cy, radius, band,
      polarity);
  // split returns positions within `taken`, which are mapped back to indices into `points` here.
  for (std::size_t& k : chosen) k = taken[k];
  return chosen;
}

}  // namespace velmor::nodes
