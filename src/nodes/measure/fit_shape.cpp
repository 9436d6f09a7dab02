/*
 * Fits a line, a circle or an arc to edge points and measures how well the points follow it.
 * fit_shape checks the number of points and hands over to the line or the circular path. Both fit
 * all the points, then up to twice select the points near the fit and fit again, and take their
 * measures from the last selection. The circular path also refuses points that leave the circle
 * poorly determined. Angles are in degrees and turn from +x towards -y.
 */
#include "nodes/measure/fit_shape.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "base/total_order.hpp"
#include "geometry/circle_fit.hpp"
#include "geometry/fit_measures.hpp"
#include "geometry/region_geometry.hpp"
#include "nodes/construct/construct_inputs.hpp"

namespace velmor::nodes::fit_geometry {
namespace {

Error too_few(std::size_t count, FitShape geometry, std::size_t needed) {
  return Error(fmt::format(
      "{} edge point(s) in the region, and a {} fit needs {}. Raise `edges.detail` to keep weaker "
      "transitions, lower `edges.smoothness`, or draw the region over more of the feature.",
      count, fit_shape_name(geometry), needed));
}

// An angle in degrees brought into [0, 360). A remainder a hair below 0 would round up to 360
// itself; that is the same direction as 0.
double reduce_degrees(double degrees) {
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  return r >= 360.0 ? 0.0 : r;
}

Result<ShapeFit> fit_line_shape(const FitRequest& request, std::span<const Point> points) {
  Line line = fit_line_least_squares(points);
  std::vector<Point> kept;
  for (int pass = 0; pass < 2; ++pass) {
    // Each pass selects from all the points, not from the last selection, so a point dropped by
    // the first rough line can come back once the line has moved.
    kept = keep_near_line(points, line.on_line, line.angle, request.fit_distance_max);
    if (kept.size() < 2) return too_few(kept.size(), FitShape::line, 2);
    line = fit_line_least_squares(kept);
  }
  const SegmentExtent extent = segment_extent_along(line.on_line, line.angle, kept);
  ShapeFit fit;
  fit.angle = line.angle;
  fit.from = extent.start;
  fit.to = extent.end;
  fit.length = std::hypot(extent.end.x - extent.start.x, extent.end.y - extent.start.y);
  fit.center = {(extent.start.x + extent.end.x) / 2, (extent.start.y + extent.end.y) / 2};
  const double a = line.angle * construct::kRadiansPerDegree;
  const double s = std::sin(a), c = std::cos(a);
  double squares = 0, low = 0, high = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // The line runs along (cos a, -sin a), so (sin a, cos a) is its normal and r the signed
    // distance from it: at 0 degrees r is the offset in y, at 90 degrees the offset in x.
    const double r = (kept[i].x - line.on_line.x) * s + (kept[i].y - line.on_line.y) * c;
    squares += r * r;
    low = i == 0 ? r : std::min(low, r);
    high = i == 0 ? r : std::max(high, r);
  }
  fit.fit_error = std::sqrt(squares / static_cast<double>(kept.size()));
  fit.form_error = std::max(high - low, 0.0);
  fit.coverage = extent.coverage;
  fit.point_count = kept.size();
  return fit;
}

// The diagonal of the region's whole-pixel rectangle; 0 without one.
double region_diagonal(const Region* region) {
  if (region == nullptr) return 0.0;
  const std::optional<PixelRect> rect = region_pixel_rect(*region);
  if (!rect) return 0.0;
  const auto w = static_cast<double>(rect->x1 - rect->x0);
  const auto h = static_cast<double>(rect->y1 - rect->y0);
  return std::sqrt(w * w + h * h);
}

// The blur of a box of radius g applied twice, as a variance in square pixels, plus the spread
// of the sub-pixel fit itself.
double smoothing_variance(std::uint32_t g) {
  // A uniform window of w pixels has variance (w² - 1) / 12, doubled here for two passes. For g =
  // 1, w is 3 and the result is 1.333 + 0.583 = 1.917.
  const double w = 2.0 * g + 1.0;
  return 2.0 * (w * w - 1.0) / 12.0 + 0.5 + 1.0 / 12.0;
}

// The arc's start and end bearings: the points' bearings about the centre round the turn, the
// arc being the turn less its widest empty gap (a later gap wins only when strictly wider).
std::pair<double, double> arc_ends(std::vector<double> bearings) {
  sort_numbers_ascending(bearings);
  const std::size_t n = bearings.size();
  // The gap across 0 is tried first. Bearings 10, 20 and 350 have a gap of 20 across 0, then 10
  // and 330; the last is widest, so the arc starts at 350 and ends at 20.
  double widest = bearings.front() + 360.0 - bearings.back();
  double start = bearings.front(), end = bearings.back();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double gap = bearings[i + 1] - bearings[i];
    if (gap > widest) {
      widest = gap;
      start = bearings[i + 1];
      end = bearings[i];
    }
  }
  return {start, end};
}

Result<ShapeFit> fit_circular_shape(const FitRequest& request, std::span<const Point> points) {
  std::optional<Circle> circle = fit_circle_algebraic(points);
  if (!circle) {
    return Error(
        "the edge points are collinear, so no circle through them is determined. Three points on "
        "a straight line lie on a circle of almost any radius, and the arithmetic succeeds -- "
        "which is why this is refused rather than reported.");
  }
  std::vector<Point> kept;
  for (int pass = 0; pass < 2; ++pass) {
    kept = keep_near_circle(points, circle->centre, circle->radius, request.fit_distance_max);
    if (kept.size() < 3) return too_few(kept.size(), request.geometry, 3);
    const std::optional<Circle> next = fit_circle_algebraic(kept);
    // A selection that determines no circle ends the passes with the previous circle, while `kept`
    // already holds the new points.
    if (!next) break;
    circle = next;
  }
  const Point centre = circle->centre;
  const double diagonal = region_diagonal(request.region);
  if (circle->radius > diagonal) {
    return Error(fmt::format(
        "the fitted radius is {:.1f} px across a region only {:.1f} px on the diagonal, which "
        "means the edge points are too nearly straight to determine a circle. Draw the region "
        "over more of the arc, or fit a `line`.",
        circle->radius, diagonal));
  }
  const double coverage = circle_coverage(centre, kept);
  // Only a full circle needs points over half a turn; an arc goes on with less.
  if (request.geometry == FitShape::circle && coverage < 0.5) {
    return Error(fmt::format(
        "the edge points cover {}% of the circle fitted through them, under the half a turn that "
        "puts them round its centre, so its centre and radius are a guess. Draw the region round "
        "the whole rim, or fit an `arc` if only part of it can be seen.",
        static_cast<long long>(std::round(coverage * 100.0))));
  }
  ShapeFit fit;
  fit.circular = true;
  fit.center = centre;
  fit.coverage = coverage;
  fit.point_count = kept.size();
  // Measured against the fitted radius, before `build` and the blur correction change it.
  fit.fit_error = circle_rms_residual(kept, centre, circle->radius);
  double nearest = 0, farthest = 0, sum = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const double d = std::hypot(kept[i].x - centre.x, kept[i].y - centre.y);
    nearest = i == 0 ? d : std::min(nearest, d);
    farthest = i == 0 ? d : std::max(farthest, d);
    sum += d;
  }
  fit.form_error = std::max(farthest - nearest, 0.0);
  double r = circle->radius;
  if (request.build == CircleBuild::inner) r = nearest;
  if (request.build == CircleBuild::outer) r = farthest;
  // Blur moves a curved edge towards its centre by about variance / (2r), so that much is added
  // back once `build` has picked the radius. With a smoothing radius of 1 and r = 50 it is 1.917 /
  // 100, about 0.019 px.
  fit.radius = r + smoothing_variance(request.smoothing_radius) / (2.0 * r);
  if (request.geometry == FitShape::arc) {
    const auto [start, end] = arc_ends(point_angles_about(kept, centre));
    // Gives an arc across 0 a positive sweep: from 350 to 20 is -330, which becomes 30, and the
    // middle 365 becomes 5.
    const double sweep = reduce_degrees(end - start);
    fit.sweep = sweep;
    fit.angle = construct::normalize_degrees(reduce_degrees(start + sweep / 2.0));
    const double m = sum / static_cast<double>(kept.size());
    const double a0 = start * construct::kRadiansPerDegree, a1 = end * construct::kRadiansPerDegree;
    // The ends sit at the mean distance of the kept points, not at the reported radius.
    fit.from = Point{centre.x + m * std::cos(a0), centre.y - m * std::sin(a0)};
    fit.to = Point{centre.x + m * std::cos(a1), centre.y - m * std::sin(a1)};
  }
  return fit;
}

}  // namespace

std::string_view fit_shape_name(FitShape geometry) {
  switch (geometry) {
    case FitShape::circle:
      return "Circle";
    case FitShape::line:
      return "Line";
    case FitShape::arc:
      return "Arc";
  }
  return "Circle";
}

Result<ShapeFit> fit_shape(const FitRequest& request, std::span<const Point> points) {
  // Two points determine a line and three a circle. Both paths check again after each selection,
  // which can drop points.
  const std::size_t needed = request.geometry == FitShape::line ? 2 : 3;
  if (points.size() < needed) return too_few(points.size(), request.geometry, needed);
  if (request.geometry == FitShape::line) return fit_line_shape(request, points);
  return fit_circular_shape(request, points);
}

}  // namespace velmor::nodes::fit_geometry
