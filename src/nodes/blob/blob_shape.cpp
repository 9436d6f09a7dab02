/*
 * Measures a blob's shape from its moments and, where one is given, from its outline and convex
 * hull. Moments lead through the covariance to the axis angle and the ellipse, while hull features
 * come from projecting vertices on a direction or fitting boxes to edges. A short-lived evaluator
 * routes the requested feature to the method for its group, and a cache passed in by the caller
 * lets features of one blob share Feret samples and fitted boxes. The geometry is worked out in
 * pixels with y pointing down and angles turning counter-clockwise, and units are applied at the
 * end. What cannot be measured comes back as an absent value.
 */
#include "nodes/blob/blob_shape.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "nodes/blob/blob_order.hpp"
#include "nodes/logging/result_log_files.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / kPi;

using F = Feature;

// The lowest and highest projection of the vertices on the direction at `angle` degrees.
std::pair<double, double> projection_range(const std::vector<Point>& hull, double angle) {
  const double c = std::cos(angle * kRadiansPerDegree);
  const double s = std::sin(angle * kRadiansPerDegree);
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (const Point& p : hull) {
    // The y term is subtracted because rows count downwards: at 90 degrees the projection is -y,
    // so the topmost vertex comes out highest. An empty hull would leave the infinities in place,
    // so callers rule it out first.
    const double u = p.x * c - p.y * s;
    lo = std::min(lo, u);
    hi = std::max(hi, u);
  }
  return {lo, hi};
}

// Keeps the candidate with the smallest `measure` of its sides, a later one only when strictly
// smaller. The extreme vertices along and across each edge are found by a full scan for the first
// edge and then carried round the hull (rotating calipers): as the edges turn, each extreme moves
// on in the hull's own order.
template <typename Measure>
std::optional<BoxCandidate> fit_box(const std::vector<Point>& hull, Measure measure) {
  const std::size_t m = hull.size();
  if (m < 3) return std::nullopt;
  std::optional<BoxCandidate> best;
  double best_measure = 0;
  // Marks the first usable edge, which need not be edge 0, since that one may be too short and
  // skipped.
  bool started = false;
  std::size_t u_hi = 0, u_lo = 0, v_hi = 0, v_lo = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const Point a = hull[i];
    const Point b = hull[(i + 1) % m];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // Coinciding vertices give an edge without a direction, and the divisions below would turn it
    // into NaN or noise.
    if (length < 1e-9) continue;
    const double dx = (b.x - a.x) / length, dy = (b.y - a.y) / length;
    // Coordinates along and across the edge, as dot products with two unit vectors. Their ranges
    // over the hull are the sides of the box resting on this edge.
    const auto u = [&](std::size_t k) { return dx * hull[k].x + dy * hull[k].y; };
    const auto v = [&](std::size_t k) { return dx * hull[k].y - dy * hull[k].x; };
    const auto next = [m](std::size_t k) { return (k + 1) % m; };
    if (!started) {
      started = true;
      for (std::size_t k = 1; k < m; ++k) {
        if (u(k) > u(u_hi)) u_hi = k;
        if (u(k) < u(u_lo)) u_lo = k;
        if (v(k) > v(v_hi)) v_hi = k;
        if (v(k) < v(v_lo)) v_lo = k;
      }
    } else {
      // Equality is included so that an index can move past a tied vertex, as when a hull edge
      // lies flat against the box. The step count ends the walk if all values are equal. The
      // method depends on a convex hull with its vertices in order.
      for (std::size_t step = 0; step < m && u(next(u_hi)) >= u(u_hi); ++step) u_hi = next(u_hi);
      for (std::size_t step = 0; step < m && u(next(u_lo)) <= u(u_lo); ++step) u_lo = next(u_lo);
      for (std::size_t step = 0; step < m && v(next(v_hi)) >= v(v_hi); ++step) v_hi = next(v_hi);
      for (std::size_t step = 0; step < m && v(next(v_lo)) <= v(v_lo); ++step) v_lo = next(v_lo);
    }
    const double e_u = u(u_hi) - u(u_lo), e_v = v(v_hi) - v(v_lo);
    const double measured = measure(e_u, e_v);
    if (best && !(measured < best_measure)) continue;
    const double c_u = (u(u_lo) + u(u_hi)) / 2, c_v = (v(v_lo) + v(v_hi)) / 2;
    // The centre is the midpoint in the turned coordinates, rotated back to x and y. The angle is
    // negated because y points down, then folded into (-90, 90].
    best = BoxCandidate{Point{dx * c_u - dy * c_v, dy * c_u + dx * c_v}, e_u, e_v,
                        half_turn(-std::atan2(dy, dx) * kDegreesPerRadian)};
    best_measure = measured;
  }
  return best;
}

Region one_shape_region(RegionShape shape) {
  Region region;
  region.shapes.emplace_back(ShapeOp::Add, std::move(shape));
  return region;
}

// The measurement pieces of one evaluation.
class ShapeEvaluation {
 public:
  ShapeEvaluation(const BlobAccumulator& blob, const BlobOutline* outline, const BlobUnits& units,
                  const Features& features, ShapeCache* cache)
      : blob_(blob),
        outline_(outline),
        units_(units),
        features_(features),
        cache_(cache != nullptr ? cache : &own_),
        centroid_(blob.centroid()),
        n_(static_cast<double>(blob.area)) {}

  Value operator()(Feature f) const;

 private:
  Value scalar(Feature f, double value) const {
    return Value(measured_scalar(f, value, units_, centroid_));
  }
  Value point(Point p) const { return Value(feature_point(units_, p)); }
  Value line(Point start, Point end) const {
    return named_record({"start_position", "end_position"}, {point(start), point(end)});
  }
  Value region(RegionShape shape) const {
    return Value(place_feature_region(units_, one_shape_region(std::move(shape))));
  }
  // The rotation of a class map with a transform; 0 otherwise.
  double rotation() const { return units_.transformed() ? units_.rotation() : 0.0; }
  // A sampled Feret direction as reported: shifted by a class map's rotation, in [0, 180).
  double feret_angle_reported(double angle) const {
    // Directions in the picture's own pixels need no shift when there is no transform.
    if (!units_.transformed()) return angle;
    // fmod keeps the sign of its first operand, so a negative rotation can leave a negative
    // remainder: 10 with a rotation of -30 gives -20, and the half turn added below makes it 160.
    double a = std::fmod(angle + units_.rotation(), 180.0);
    if (a < 0) a += 180.0;
    return a;
  }
  Value axis_value(Feature f, bool principal) const;
  Value ratio_value(Feature f) const;
  Value rectangle_value(Feature f) const;
  Value feret_value(Feature f) const;
  Value hull_value(Feature f) const;
  Value box_value(Feature f) const;
  Value span(double angle) const;

  // Expects an outline, which feret_value has checked. `feret_done` is separate from the optional
  // because an empty result is an answer too and need not be sought again. The entry records
  // neither the blob nor the angle count, so a cache must not be shared across different ones.
  const std::optional<FeretSample>& feret_sample() const {
    if (!cache_->feret_done) {
      cache_->feret = sample_feret_widths(outline_->hull, features_.feret_angles);
      cache_->feret_done = true;
    }
    return cache_->feret;
  }
  // The two criteria can settle on different rectangles, so each has its own entry, filled on
  // first request.
  const std::optional<BoxCandidate>& fitted_box(bool by_area) const {
    if (by_area && !cache_->area_box_done) {
      cache_->area_box = fit_min_area_box(outline_->hull);
      cache_->area_box_done = true;
    }
    if (!by_area && !cache_->perimeter_box_done) {
      cache_->perimeter_box = fit_min_perimeter_box(outline_->hull);
      cache_->perimeter_box_done = true;
    }
    return by_area ? cache_->area_box : cache_->perimeter_box;
  }

  const BlobAccumulator& blob_;
  const BlobOutline* outline_;
  const BlobUnits& units_;
  const Features& features_;
  // Used when the caller gives no cache. `cache_` then points into this same object, so a copy of
  // the evaluator would refer to the original's cache.
  ShapeCache own_;
  ShapeCache* cache_;
  Point centroid_;
  double n_;
};

Value ShapeEvaluation::axis_value(Feature f, bool principal) const {
  const std::optional<double> theta = principal_axis_angle_of(blob_);
  if (!theta) return absent_plain();
  // A principal axis requires at least two pixels, which is also when the eigenvalues exist, so
  // `ev` can be dereferenced below.
  const std::optional<EllipseEigenvalues> ev = ellipse_eigenvalues(blob_);
  const double phi = principal ? *theta : half_turn(*theta + 90.0);
  if (f == F::principal_axis_angle || f == F::secondary_axis_angle) return scalar(f, phi);
  // Two standard deviations each way from the centroid, so the line is as long as the matching
  // axis length feature. The y offsets take the opposite sign to x because y points down.
  const double h = 2 * std::sqrt(principal ? ev->major : ev->minor);
  const double c = std::cos(phi * kRadiansPerDegree), s = std::sin(phi * kRadiansPerDegree);
  return line(Point{centroid_.x - h * c, centroid_.y + h * s},
              Point{centroid_.x + h * c, centroid_.y - h * s});
}

Value ShapeEvaluation::ratio_value(Feature f) const {
  if (outline_ == nullptr) return absent_plain();
  const double p = outline_->perimeter;
  switch (f) {
    case F::perimeter:
      return scalar(f, p);
    case F::compactness:
      // Compactness and circularity are reciprocals. A perimeter of 12 round an area of 9 gives
      // 144 / 113.1, about 1.27, and 0.79 the other way up.
      return scalar(f, p * p / (4 * kPi * n_));
    case F::circularity:
      if (!(p > 0)) {
        return absent_not_applicable("the blob has no boundary length to compare its area with");
      }
      return scalar(f, 4 * kPi * n_ / (p * p));
    default:
      return rectangle_value(f);
  }
}

Value ShapeEvaluation::rectangle_value(Feature f) const {
  // Finds the rectangle with this perimeter and area by solving a quadratic. The 4 takes a path
  // through pixel centres out to the pixels' outer edges: a block of 6 by 2 has a centre path of
  // 12, so `grown` is 16, `d` is 256 - 192 = 64, and the sides are (16 + 8) / 4 = 6 and (16 - 8) /
  // 4 = 2. ratio_value has checked the outline before coming here.
  const double grown = outline_->perimeter + 4;
  const double d = grown * grown - 16 * n_;
  if (blob_.area == 0 || d < 0) {
    return absent_not_applicable(
        "no rectangle has this blob's perimeter and area, which is what a blob about as wide as "
        "it is long does; `axis_extent` and `feret_max` measure it");
  }
  const double length = (grown + std::sqrt(d)) / 4;
  const double breadth = (grown - std::sqrt(d)) / 4;
  if (f == F::length) return scalar(f, length);
  if (f == F::breadth) return scalar(f, breadth);
  return scalar(f, length / breadth);
}

Value ShapeEvaluation::span(double angle) const {
  const auto [lo, hi] = projection_range(outline_->hull, angle);
  const double c = std::cos(angle * kRadiansPerDegree), s = std::sin(angle * kRadiansPerDegree);
  // `lo` and `hi` are measured from the origin, so the centroid's own projection is taken off to
  // get signed distances from it. The line runs through the centroid, and its ends are level with
  // the extreme vertices without having to be vertices themselves.
  const double u_c = centroid_.x * c - centroid_.y * s;
  return line(Point{centroid_.x + (lo - u_c) * c, centroid_.y - (lo - u_c) * s},
              Point{centroid_.x + (hi - u_c) * c, centroid_.y - (hi - u_c) * s});
}

Value ShapeEvaluation::feret_value(Feature f) const {
  if (outline_ == nullptr) return absent_plain();
  const std::vector<Point>& hull = outline_->hull;
  // The setting is given in reported directions. Taking off the rotation brings it back to the
  // pixel frame of the hull, the reverse of feret_angle_reported.
  const double at_angle = features_.feret_angle - rotation();
  switch (f) {
    case F::axis_extent:
    case F::axis_extent_across: {
      const std::optional<double> theta = principal_axis_angle_of(blob_);
      if (!theta) return absent_plain();
      return scalar(f, hull_extent(hull, f == F::axis_extent ? *theta : *theta + 90.0));
    }
    case F::feret_at_angle:
      return scalar(f, hull_extent(hull, at_angle));
    case F::feret_at_angle_span:
      if (hull.empty()) return absent_plain();
      return span(at_angle);
    default:
      break;
  }
  // The features answered above need just one direction, so the sweep over all sampled angles
  // waits until here.
  const std::optional<FeretSample>& sample = feret_sample();
  if (!sample) return absent_plain();
  switch (f) {
    case F::feret_min:
      return scalar(f, sample->min);
    case F::feret_max:
      return scalar(f, sample->max);
    case F::feret_mean:
      return scalar(f, sample->mean);
    case F::feret_min_angle:
      // Built directly, not through `scalar`, since the rotation has been added already and the
      // range is [0, 180).
      return Value(Scalar{feret_angle_reported(sample->min_angle), Dimension{.angle = 1}, false});
    case F::feret_max_angle:
      return Value(Scalar{feret_angle_reported(sample->max_angle), Dimension{.angle = 1}, false});
    case F::feret_elongation:
      // The smallest width is the divisor, and the negated comparison turns away NaN as well as
      // zero.
      if (!(sample->min > 0)) return absent_plain();
      return scalar(f, sample->max / sample->min);
    case F::feret_perpendicular_to_min:
      // Measured afresh, because the exact right angle need not be among the sampled directions:
      // with 3 samples at 0, 60 and 120, none is 90 from another.
      return scalar(f, hull_extent(hull, sample->min_angle + 90.0));
    case F::feret_perpendicular_to_max:
      return scalar(f, hull_extent(hull, sample->max_angle + 90.0));
    case F::feret_max_span:
      return span(sample->max_angle);
    case F::feret_min_span:
      return span(sample->min_angle);
    default:
      return absent_plain();
  }
}

Value ShapeEvaluation::hull_value(Feature f) const {
  // Fewer than three vertices enclose nothing. The check also serves the box features, which
  // arrive through the default below.
  if (outline_ == nullptr || outline_->hull.size() < 3) return absent_plain();
  const std::vector<Point>& hull = outline_->hull;
  switch (f) {
    case F::convex_hull:
      return region(Polygon{hull});
    case F::convex_area:
      return scalar(f, hull_area(hull));
    case F::convex_perimeter:
      return scalar(f, hull_perimeter(hull));
    case F::solidity:
      return scalar(f, n_ / hull_area(hull));
    case F::roughness:
      if (blob_.area < 2) return absent_not_applicable(kOnePixelNoShape);
      return scalar(f, (outline_->perimeter + 4) / hull_perimeter(hull));
    default:
      return box_value(f);
  }
}

Value ShapeEvaluation::box_value(Feature f) const {
  // Relies on the order in which Feature is declared: the area box's numeric features must stay
  // together between these two ends, or the wrong box is used.
  const bool by_area =
      f == F::min_area_box || (f >= F::min_area_box_width && f <= F::min_area_box_area);
  const std::optional<BoxCandidate>& box = fitted_box(by_area);
  if (!box) return absent_plain();
  // `along` follows the edge the box was fitted to and may be the shorter side. Width is reported
  // as the longer side and height as the shorter, whichever edge won.
  const double longer = std::max(box->along, box->across);
  const double shorter = std::min(box->along, box->across);
  switch (f) {
    case F::min_area_box:
    case F::min_perimeter_box:
      // The region keeps the sides as fitted, because `angle` is the direction of `along`.
      return region(Rect{box->centre, box->along, box->across, box->angle});
    case F::min_area_box_width:
    case F::min_perimeter_box_width:
      return scalar(f, longer);
    case F::min_area_box_height:
    case F::min_perimeter_box_height:
      return scalar(f, shorter);
    case F::min_area_box_area:
    case F::min_perimeter_box_area:
      return scalar(f, box->along * box->across);
    case F::min_area_box_angle:
    case F::min_perimeter_box_angle:
      // Reports the direction of the longer side: with 3 along, 8 across and an angle of 20, the
      // result is 110 folded to -70.
      return scalar(f, box->along >= box->across ? box->angle : half_turn(box->angle + 90.0));
    default:
      return absent_plain();
  }
}

// Groups hand on further through their defaults, ratio_value to rectangle_value and hull_value to
// box_value. A new feature therefore needs a case both here and in the method that computes it, or
// it comes back absent.
Value ShapeEvaluation::operator()(Feature f) const {
  switch (f) {
    case F::principal_axis_angle:
    case F::principal_axis:
      return axis_value(f, true);
    case F::secondary_axis_angle:
    case F::secondary_axis:
      return axis_value(f, false);
    case F::fixture: {
      const std::optional<double> theta = principal_axis_angle_of(blob_);
      if (!theta) return absent_plain();
      const PointValue at = feature_point(units_, centroid_);
      Fixture fixture;
      fixture.x = at.point.x;
      fixture.y = at.point.y;
      fixture.angle = measured_scalar(F::principal_axis_angle, *theta, units_, centroid_).value;
      // An axis looks the same after half a turn, so the angle is settled only up to 180 degrees.
      fixture.ambiguous = true;
      return Value(std::move(fixture));
    }
    case F::major_axis_length:
    case F::minor_axis_length:
    case F::eccentricity: {
      if (blob_.area < 2) return absent_not_applicable(kOnePixelNoShape);
      // The area test above matches the one in ellipse_eigenvalues, so there is a value to
      // dereference.
      const EllipseEigenvalues ev = *ellipse_eigenvalues(blob_);
      if (f == F::major_axis_length) return scalar(f, 4 * std::sqrt(ev.major));
      if (f == F::minor_axis_length) return scalar(f, 4 * std::sqrt(ev.minor));
      return scalar(f, std::sqrt(std::max(1 - ev.minor / ev.major, 0.0)));
    }
    case F::equivalent_ellipse: {
      const std::optional<EllipseEigenvalues> ev = ellipse_eigenvalues(blob_);
      if (!ev) return absent_not_applicable(kOnePixelNoShape);
      // Without a preferred direction the two eigenvalues agree to within rounding and the ellipse
      // is a circle, so an angle of 0 serves as well as another.
      const double psi = principal_axis_angle_of(blob_).value_or(0.0);
      return region(Polygon{ellipse_polygon(centroid_, 2 * std::sqrt(ev->major),
                                            2 * std::sqrt(ev->minor), psi, 0, 64)});
    }
    case F::perimeter:
    case F::compactness:
    case F::circularity:
    case F::length:
    case F::breadth:
    case F::elongation:
      return ratio_value(f);
    case F::axis_extent:
    case F::axis_extent_across:
    case F::feret_min:
    case F::feret_max:
    case F::feret_mean:
    case F::feret_min_angle:
    case F::feret_max_angle:
    case F::feret_elongation:
    case F::feret_at_angle:
    case F::feret_perpendicular_to_min:
    case F::feret_perpendicular_to_max:
    case F::feret_max_span:
    case F::feret_min_span:
    case F::feret_at_angle_span:
      return feret_value(f);
    case F::min_area_box:
    case F::convex_hull:
    case F::convex_area:
    case F::convex_perimeter:
    case F::solidity:
    case F::roughness:
    case F::min_area_box_width:
    case F::min_area_box_height:
    case F::min_area_box_angle:
    case F::min_area_box_area:
    case F::min_perimeter_box:
    case F::min_perimeter_box_width:
    case F::min_perimeter_box_height:
    case F::min_perimeter_box_angle:
    case F::min_perimeter_box_area:
      return hull_value(f);
    default:
      return absent_plain();
  }
}

}  // namespace

// Mean of products less product of means. Three pixels at x = 0, 1, 2 give 5 / 3 - 1 = 2 / 3 for
// `vx`. An empty blob gets the default value, which avoids dividing by zero.
BlobCovariance blob_covariance(const BlobAccumulator& blob) {
  if (blob.area == 0) return BlobCovariance{};
  const auto n = static_cast<double>(blob.area);
  const double mx = blob.sum_x / n, my = blob.sum_y / n;
  return BlobCovariance{blob.sum_xx / n - mx * mx, blob.sum_yy / n - my * my,
                        blob.sum_xy / n - mx * my};
}

std::optional<EllipseEigenvalues> ellipse_eigenvalues(const BlobAccumulator& blob) {
  if (blob.area <= 1) return std::nullopt;
  const BlobCovariance c = blob_covariance(blob);
  // 1/12 is the variance of a uniform strip one unit wide, so pixels count as small squares
  // instead of points. A row of three has `qx` = 2/3 + 1/12 = 0.75 and `qy` = 1/12, which keeps
  // the minor axis of a straight row above zero.
  const double qx = c.vx + 1.0 / 12, qy = c.vy + 1.0 / 12;
  const double mean = (qx + qy) / 2;
  const double root = std::sqrt(((qx - qy) / 2) * ((qx - qy) / 2) + c.vxy * c.vxy);
  // Eigenvalues of a symmetric 2 by 2 matrix, larger first. The clamp catches rounding that would
  // put the smaller one below zero before a square root.
  return EllipseEigenvalues{mean + root, std::max(mean - root, 0.0)};
}

bool has_principal_axis(const BlobAccumulator& blob) {
  if (blob.area < 2) return false;
  const BlobCovariance c = blob_covariance(blob);
  // With equal variances and no cross term, as in a 3 by 3 block, no direction stands out and the
  // arctangent would return an arbitrary one. The tolerance absorbs rounding in the sums.
  return !(std::abs(c.vxy) < 1e-9 && std::abs(c.vx - c.vy) < 1e-9);
}

std::optional<double> principal_axis_angle_of(const BlobAccumulator& blob) {
  if (!has_principal_axis(blob)) return std::nullopt;
  const BlobCovariance c = blob_covariance(blob);
  // Half the arctangent gives the direction of greatest spread, negated for y pointing down.
  // Pixels (0, 0) and (1, 1) have all three covariances at 0.25, so atan2(0.5, 0) is 90 degrees
  // and the result is -45, falling to the right.
  return half_turn(-0.5 * std::atan2(2 * c.vxy, c.vx - c.vy) * kDegreesPerRadian);
}

// Folds an undirected angle into (-90, 90]: -90 becomes 90 and 120 becomes -60. It moves one half
// turn at a time, so it expects a finite angle of modest size.
double half_turn(double angle) {
  while (angle <= -90.0) angle += 180.0;
  while (angle > 90.0) angle -= 180.0;
  return angle;
}

double hull_extent(const std::vector<Point>& hull, double angle) {
  if (hull.empty()) return 0;
  const auto [lo, hi] = projection_range(hull, angle);
  return hi - lo;
}

// Half a turn is enough, since a width is the same from the opposite side: `n` = 4 samples 0, 45,
// 90 and 135. The extremes are those of the samples, so a larger `n` comes closer to the true
// ones. On a tie the smaller angle stays.
std::optional<FeretSample> sample_feret_widths(const std::vector<Point>& hull, std::uint64_t n) {
  if (n == 0 || hull.empty()) return std::nullopt;
  FeretSample sample;
  double sum = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const double angle = static_cast<double>(i) * 180.0 / static_cast<double>(n);
    const double w = hull_extent(hull, angle);
    sum += w;
    if (i == 0 || w < sample.min) {
      sample.min = w;
      sample.min_angle = angle;
    }
    if (i == 0 || w > sample.max) {
      sample.max = w;
      sample.max_angle = angle;
    }
  }
  sample.mean = sum / static_cast<double>(n);
  return sample;
}

std::optional<BoxCandidate> fit_min_area_box(const std::vector<Point>& hull) {
  return fit_box(hull, [](double u, double v) { return u * v; });
}

// The sum of the sides ranks boxes as the perimeter does. It can disagree with the area: 10 by 2
// beats 5 by 5 on area, 20 to 25, but loses on the sum, 12 to 10.
std::optional<BoxCandidate> fit_min_perimeter_box(const std::vector<Point>& hull) {
  return fit_box(hull, [](double u, double v) { return u + v; });
}

// The shoelace formula, with the modulo closing the polygon. Its sign depends on which way the
// vertices run, and the absolute value makes either order work.
double hull_area(const std::vector<Point>& hull) {
  double twice = 0;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const Point& a = hull[i];
    const Point& b = hull[(i + 1) % hull.size()];
    twice += b.x * a.y - a.x * b.y;
  }
  return std::abs(twice) / 2;
}

double hull_perimeter(const std::vector<Point>& hull) {
  double total = 0;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const Point& a = hull[i];
    const Point& b = hull[(i + 1) % hull.size()];
    total += std::hypot(b.x - a.x, b.y - a.y);
  }
  return total;
}

// The range test depends on declaration order, so a feature inserted between its two ends is taken
// for a shape feature.
bool is_shape_feature(Feature f) {
  // The outline's measurements and those of the moments' axes and ellipse.
  return feature_needs_outline(f) || (f >= F::principal_axis_angle && f <= F::equivalent_ellipse);
}

// Passing one cache for the features of a blob avoids repeated sweeps and fits; null is accepted
// and costs only the repetition. With a null outline the features that need it come back absent,
// while those from moments still work.
Value shape_feature_value(Feature feature, const BlobAccumulator& blob, const BlobOutline* outline,
                          const BlobUnits& units, const Features& features, ShapeCache* cache) {
  return ShapeEvaluation(blob, outline, units, features, cache)(feature);
}

}  // namespace velmor::nodes::blob_analysis
