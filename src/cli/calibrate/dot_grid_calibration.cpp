/*
 * Turns a picture of a dot grid of known spacing into a scale in millimetres per pixel and, on
 * request, a perspective as well. Control runs from checking the request, through edge points and
 * fitted circles, to dot centres and each one's distance to its nearest neighbour. The median of
 * those distances gives the scale directly, or with `unwarp` the dots are ordered into a grid and
 * a projective map supplies it. Either branch fills the same answer with a residual for the fit
 * and for the dots it used. Length checks along two perpendicular lines come last, from the same
 * dots and median spacing.
 */
#include "cli/calibrate/dot_grid_calibration.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "base/number_text.hpp"
#include "geometry/region_value.hpp"
#include "imaging/edge_extract.hpp"
#include "imaging/grid_fit.hpp"
#include "nodes/edge_params.hpp"
#include "nodes/shape/shape_finder_node.hpp"

namespace velmor::cli {

namespace {

double distance(Point a, Point b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}

double dot(Point a, Point b) {
  return a.x * b.x + a.y * b.y;
}

Point minus(Point a, Point b) {
  return {a.x - b.x, a.y - b.y};
}

// The check along `direction` through the anchor, between the outermost dots near that line.
std::optional<LengthCheck> check_along(const std::vector<Point>& dots, Point anchor,
                                       Point direction, double spacing_px, double spacing_mm) {
  // `direction` must have unit length, since the dot products below are compared with pixel
  // distances. A quarter turn of it gives the axis that measures how far a dot lies off the line.
  const Point across{-direction.y, direction.x};
  std::optional<std::pair<Point, double>> low, high;
  for (const Point& p : dots) {
    const Point d = minus(p, anchor);
    // A quarter spacing allows for slight bends yet keeps out the next line, a full spacing away:
    // at 40 pixels a dot 9 off the line stays and one 12 off goes. The negated test skips a NaN
    // too.
    if (!(std::abs(dot(d, across)) < spacing_px / 4)) continue;
    const double along = dot(d, direction);
    if (!low || along < low->second) low = std::pair{p, along};
    if (!high || along >= high->second) high = std::pair{p, along};
  }
  if (!low || !high) return std::nullopt;
  // Rounding counts whole grid steps, so the length comes from the target and not from the
  // measured scale. Ends at -121 and 158 with a spacing of 40 give 279 / 40 = 6.975, so 7 steps,
  // or 70 mm on a 10 mm grid.
  const double spacings = std::round((high->second - low->second) / spacing_px);
  if (!(spacings >= 3)) return std::nullopt;
  return LengthCheck{
      {low->first.x, low->first.y}, {high->first.x, high->first.y}, spacings * spacing_mm};
}

Error fewest_dots_error(std::size_t found) {
  return Error(fmt::format(
      "found {} dot(s) of at least {}. Check --dot-diameter against the frame, or raise --detail "
      "to keep weaker edges. A scale measured from fewer is a number with no spread behind it, "
      "which is precisely what a residual is for.",
      found, kFewestDots));
}

// The perspective of the dots in rows and columns: the map, its scale at the picture's centre,
// and each dot's miss of its place on the target.
Status fit_perspective(const std::vector<Point>& dots, const DotGridRequest& request, Point centre,
                       DotGridAnswer& answer) {
  // Each failure returns before `answer` is touched. The caller must already have set
  // `answer.calibration.fit`, because it is dereferenced below.
  const std::optional<imaging::GridArrangement> grid = imaging::arrange_points_in_grid(dots);
  if (!grid)
    return Error(
        "the dots could not be ordered into rows and columns, so there is no correspondence to "
        "fit a perspective to. The scale needs none and is unaffected -- drop --unwarp and it is "
        "measured as before.\n\nThe usual causes are a target so oblique that its far spacing no "
        "longer exceeds its near diagonal, dots from two targets in one frame, or --dot-diameter "
        "picking texture up as dots.");
  const std::vector<imaging::PointPair> pairs =
      imaging::pair_points_with_grid(*grid, dots, request.spacing_mm);
  const std::optional<Transform> map = imaging::fit_projective_map(pairs);
  if (!map)
    return Error(fmt::format(
        "the {} ordered dots are degenerate for a projective fit -- collinear, or with too few "
        "independent directions among them",
        pairs.size()));
  // A projective map stretches differently from place to place, so one point has to be chosen for
  // the single mm_per_px figure.
  const std::optional<double> scale = transform_scale_at(*map, centre);
  if (!scale || !(*scale > 0))
    return Error(
        "the fitted perspective puts the frame's own centre on its horizon, which means these "
        "dots do not describe a plane a camera could have seen");

  Calibration& calibration = answer.calibration;
  calibration.mm_per_px = *scale;
  // The stored matrix is the map combined with the inverse of the scale, so it belongs together
  // with mm_per_px and is not the fitted map itself. At 0.05 mm per pixel both diagonal entries
  // are 20.
  Transform scaling;
  scaling.m[0][0] = 1 / *scale;
  scaling.m[1][1] = 1 / *scale;
  const double rms = imaging::projective_rms_error(*map, pairs);
  calibration.perspective =
      Perspective{transform_compose(*map, scaling).m, static_cast<std::uint64_t>(grid->columns),
                  static_cast<std::uint64_t>(grid->rows), rms};
  calibration.fit->residual_mm = rms;
  // Version 2 goes with a stored perspective; a plain scale is marked as version 1.
  calibration.calibration_version = 2;
  for (const imaging::PointPair& pair : pairs) {
    const Point miss = imaging::map_residual(*map, pair.source, pair.target);
    FoundPoint found;
    // The miss is in millimetres, and the scale at the centre restates it in pixels: (0.03, 0.04)
    // mm at 0.05 mm per pixel is an offset of (0.6, 0.8) pixels and a residual of 0.05 mm.
    found.offset_px = std::array{miss.x / *scale, miss.y / *scale};
    found.x = pair.source.x;
    found.y = pair.source.y;
    found.residual_mm = std::hypot(miss.x, miss.y);
    answer.reading.found.push_back(found);
  }
  return ok();
}

}  // namespace

// Lengths follow the expected dot size, with floors in pixels for small dots. A diameter of 40
// gives radius 20, band 5 and fit error 3; a diameter of 10 gives radius 5, where the floors of 2
// and 1 replace 1.25 and 0.75.
nodes::ShapeSearchSettings dot_search_settings(double diameter, double smoothness) {
  const double r = diameter / 2;
  nodes::ShapeSearchSettings settings;
  settings.radius = r;
  settings.scale_tolerance = 0.35;
  settings.band = std::max(r / 4, 2.0);
  settings.fit_error_max = std::max(0.15 * r, 1.0);
  settings.coverage_min = 0.6;
  settings.separation = diameter;
  settings.count = 4000;
  // `measure_dot_grid` passes the same smoothness here as to the edge extraction, so this variance
  // matches the smoothing the points came through.
  settings.blur_variance = nodes::shape_finder::smoothing_variance(smoothness);
  settings.polarity = imaging::Polarity::either;
  return settings;
}

// Entry i of the result belongs to dots[i], whatever order the search visits them in. Coinciding
// dots get 0, and a lone dot keeps infinity.
std::vector<double> nearest_neighbour_distances(const std::vector<Point>& dots) {
  // Dots sorted by x let each search stop once the x gap alone exceeds the best distance.
  std::vector<std::size_t> order(dots.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return dots[a].x < dots[b].x; });
  std::vector<double> nearest(dots.size(), std::numeric_limits<double>::infinity());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Point p = dots[order[k]];
    double best = std::numeric_limits<double>::infinity();
    // The x gap is a lower bound on the distance and does not shrink further along, so stopping
    // loses no nearer dot. With `best` at 40, a dot 41 to the right ends the scan whatever its y.
    for (std::size_t j = k + 1; j < order.size() && dots[order[j]].x - p.x <= best; ++j)
      best = std::min(best, distance(p, dots[order[j]]));
    // The decrement sits inside the test, so the body starts at k - 1, and at zero the test fails
    // before the wrapped index is used.
    for (std::size_t j = k; j-- > 0 && p.x - dots[order[j]].x <= best;)
      best = std::min(best, distance(p, dots[order[j]]));
    nearest[order[k]] = best;
  }
  return nearest;
}

// Works on its own copy because nth_element reorders it, while the caller still needs each
// distance matched to its dot. A few dots with missing neighbours barely move the median. An even
// count takes the upper middle value: 38, 40, 41, 90 gives 41. Empty input gives NaN.
double median_spacing(std::vector<double> distances) {
  if (distances.empty()) return std::numeric_limits<double>::quiet_NaN();
  const auto middle = distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2);
  std::nth_element(distances.begin(), middle, distances.end());
  return *middle;
}

std::vector<LengthCheck> dot_grid_checks(const std::vector<Point>& dots, double spacing_px,
                                         double spacing_mm) {
  std::vector<LengthCheck> checks;
  if (dots.size() < 3) return checks;
  Point centroid{0, 0};
  for (const Point& p : dots) {
    centroid.x += p.x;
    centroid.y += p.y;
  }
  centroid.x /= static_cast<double>(dots.size());
  centroid.y /= static_cast<double>(dots.size());
  // The dot nearest the centroid is the anchor, as lines through the middle of the grid tend to be
  // the long ones. On a tie the earlier dot stays.
  std::size_t anchor = 0;
  for (std::size_t i = 1; i < dots.size(); ++i)
    if (distance(dots[i], centroid) < distance(dots[anchor], centroid)) anchor = i;
  std::optional<std::size_t> neighbour;
  for (std::size_t i = 0; i < dots.size(); ++i) {
    const double d = distance(dots[i], dots[anchor]);
    // The zero test skips the anchor and any dot coinciding with it, which would leave no
    // direction to normalise.
    if (d > 0 && (!neighbour || d < distance(dots[*neighbour], dots[anchor]))) neighbour = i;
  }
  if (!neighbour) return checks;
  // On a square grid the shortest step runs along a row or column, not a diagonal, which is about
  // 1.41 times as long. A step of (24, 32) has length 40 and gives u = (0.6, 0.8) and v = (-0.8,
  // 0.6).
  const Point step = minus(dots[*neighbour], dots[anchor]);
  const double length = std::hypot(step.x, step.y);
  const Point u{step.x / length, step.y / length};
  const Point v{-u.y, u.x};
  for (const Point& direction : {u, v})
    if (auto check = check_along(dots, dots[anchor], direction, spacing_px, spacing_mm))
      checks.push_back(*check);
  return checks;
}

Result<DotGridAnswer> calibrate_dot_grid(const DotGridRequest& request) {
  // The negated comparison refuses NaN as well as zero and negatives. Infinity passes it, hence
  // the separate finite test.
  if (!(request.spacing_mm > 0)) return Error("--spacing must be positive");
  // A scale that is not finite is refused by every load of the file it would be written to.
  if (!std::isfinite(request.spacing_mm))
    return Error(fmt::format("--spacing must be a finite number above 0; got {}",
                             number_text(request.spacing_mm)));
  if (!(request.dot_diameter_px >= 3))
    return Error(fmt::format(
        "--dot-diameter is in pixels and must be at least 3; got {}. A dot smaller than that has "
        "no circumference to fit.",
        number_text(request.dot_diameter_px)));
  // An endless radius would have the circle search look for a dot no picture can hold.
  if (!std::isfinite(request.dot_diameter_px))
    return Error(fmt::format("--dot-diameter must be a finite number of pixels; got {}",
                             number_text(request.dot_diameter_px)));

  VELMOR_TRY_ASSIGN(const Image picture, open_target_picture(request.picture));
  return measure_dot_grid(picture, request);
}

Result<DotGridAnswer> measure_dot_grid(const Image& picture, const DotGridRequest& request) {
  const double width = picture.frame.width();
  const double height = picture.frame.height();
  const Point centre{width / 2, height / 2};
  const Value search = region_value(Rect{centre, width, height, 0.0});

  const imaging::EdgeParams edges{imaging::Polarity::either, request.smoothness, request.detail};
  VELMOR_CHECK(edges.validate());
  VELMOR_TRY_ASSIGN(const std::vector<imaging::EdgePoint> points,
                    imaging::extract_edge_points(picture.frame, value_get<Region>(search), edges,
                                                 imaging::EdgeReference{}));
  const std::vector<nodes::CircleFit> circles = nodes::find_shape_candidates(
      points, dot_search_settings(request.dot_diameter_px, request.smoothness));
  if (circles.size() < kFewestDots) return fewest_dots_error(circles.size());

  std::vector<Point> dots;
  dots.reserve(circles.size());
  for (const nodes::CircleFit& circle : circles) dots.push_back({circle.x, circle.y});
  const std::vector<double> nearest = nearest_neighbour_distances(dots);
  const double s = median_spacing(nearest);
  // The median is 0 when more than half of the dots coincide with another, and the division below
  // would then have no finite result.
  if (!(s > 0) || !std::isfinite(s))
    return Error("the dots found all sit on top of each other, so there is no spacing to measure");

  DotGridAnswer answer{Calibration{}, TargetReading{picture, {}, {}}};
  Calibration& calibration = answer.calibration;
  calibration.method = Method::DotGrid;
  // The residual of 0 is overwritten by either branch below. The fit must be set first, since both
  // reach into it.
  calibration.fit = Fit{0.0, dots.size(), request.spacing_mm};
  if (request.unwarp) {
    VELMOR_CHECK(fit_perspective(dots, request, centre, answer));
  } else {
    // A 10 mm spacing seen as 40 pixels gives 0.25 mm per pixel. A dot whose neighbour is 42
    // pixels away then misses by 2 pixels, or 0.5 mm.
    const double scale = request.spacing_mm / s;
    double squares = 0;
    for (double d : nearest) squares += (d - s) * (d - s);
    calibration.mm_per_px = scale;
    calibration.fit->residual_mm = std::sqrt(squares / static_cast<double>(dots.size())) * scale;
    calibration.calibration_version = 1;
    for (std::size_t i = 0; i < dots.size(); ++i) {
      FoundPoint found;
      found.x = dots[i].x;
      found.y = dots[i].y;
      found.residual_mm = std::abs(nearest[i] - s) * scale;
      answer.reading.found.push_back(found);
    }
  }
  calibration.source.image = recorded_path(request.picture);
  calibration.source.measured = today_utc_date();
  calibration.source.note = request.note;
  answer.reading.checks = dot_grid_checks(dots, s, request.spacing_mm);
  return answer;
}

}  // namespace velmor::cli
