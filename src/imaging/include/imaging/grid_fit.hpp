// Point grids and plane maps shared by the calibration fits: ordering points into rows and
// columns, the least-squares homography between two point sets, and the residual of a pair under
// a map.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "value/geometry.hpp"

namespace velmor::imaging {

struct PointPair {
  Point source;
  Point target;
};

struct GridArrangement {
  std::vector<std::pair<std::int32_t, std::int32_t>> cells;  // (column, row) per point
  std::int32_t columns = 0;
  std::int32_t rows = 0;
};

// The cell of every point on one grid walked out from the point nearest the middle; none when
// the points do not make one consistent grid of at least 2 x 2.
std::optional<GridArrangement> arrange_points_in_grid(const std::vector<Point>& points);

// Each of the first min(points, cells) points paired with its place on the target: (column x
// spacing, row x spacing), in the caller's unit.
std::vector<PointPair> pair_points_with_grid(const GridArrangement& arrangement,
                                             const std::vector<Point>& points, double spacing);

// The homography mapping sources onto targets in the least-squares sense (normalised direct
// linear method), with m22 = 1; none for fewer than 4 pairs or a degenerate set.
std::optional<Transform> fit_projective_map(const std::vector<PointPair>& pairs);

// The miss of `target` by `source` mapped through the row-major map h; (+inf, +inf) where the
// divisor vanishes.
Point map_residual(const Transform& h, Point source, Point target);

// The root-mean-square distance between each source mapped through the transform and its
// target; infinite for no pairs or a source on the map's horizon.
double projective_rms_error(const Transform& transform, const std::vector<PointPair>& pairs);

}  // namespace velmor::imaging
