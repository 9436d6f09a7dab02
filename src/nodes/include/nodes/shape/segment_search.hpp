// Finding straight stretches of edge among sub-pixel edge points: every point votes for the line
// it lies on, the most-voted lines are refined by repeated line fits over the points near them,
// and the segments that pass the settings are ranked by the length of edge seen and thinned. A
// segment runs the way that keeps the bright side of its edge on its right.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "nodes/edge_params.hpp"
#include "nodes/shape/shape_finder_params.hpp"
#include "value/geometry.hpp"
#include "value/geometry_region.hpp"

namespace velmor::nodes::shape_finder {

// An angle in degrees brought into [0, 360).
double mod360(double degrees);

// The points kept by the polarity, in order: with a box direction (sin b, cos b), dark_to_light
// keeps those whose grey rises towards the right of the box's arrow, light_to_dark those whose
// grey rises towards its left, either every point; without one, either keeps every point and the
// others none.
std::vector<imaging::EdgePoint> filter_points_by_box_side(
    std::span<const imaging::EdgePoint> points,
    const std::optional<std::pair<double, double>>& direction, imaging::Polarity polarity);

// The places of the points, in order, within `band` of the line through p0 running at `angle`
// degrees whose grey rises within about 15 degrees of the line's right-hand side.
std::vector<Point> select_line_band_points(std::span<const imaging::EdgePoint> points, Point p0,
                                           double angle, double band);

// At most fit.count segments, the longest stretch of edge seen first, each at least the
// separation from every segment before it. Runs on the calling thread.
std::vector<FoundShape> find_segment_candidates(std::span<const imaging::EdgePoint> points,
                                                const Region& region, const Params& params);

}  // namespace velmor::nodes::shape_finder
