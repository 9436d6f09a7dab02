/*
 * Finds straight segments among edge points by letting each point vote for a line and then
 * refining the strongest votes. find_segment_candidates drops points of the unwanted polarity,
 * ranks the vote cells and hands each cell's line to refine_line, which alternates select_band and
 * a least-squares fit until the selection stops changing. judge_segment measures the settled line
 * against the limits, and the survivors are ranked and thinned by separation. Angles are in
 * degrees, counter-clockwise with y growing downwards, so direction a is the vector (cos a, -sin
 * a).
 */
#include "nodes/shape/segment_search.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/total_order.hpp"
#include "geometry/circle_fit.hpp"
#include "geometry/fit_measures.hpp"
#include "nodes/shape/shape_ranking.hpp"
#include "nodes/shape/shape_search.hpp"
#include "value/angle_constants.hpp"

namespace velmor::nodes::shape_finder {
namespace {

// The comparison is signed: grey rising the opposite way gives a cosine near -1 and fails, so the
// two sides of a thin bar stay separate lines.
constexpr double kNormalCosine = 0.966;  // about cos 15 degrees
// Ends a refinement that keeps changing, such as one swinging between two selections.
constexpr int kMaxRounds = 8;

// A kept point with its rising-grey direction as a unit vector (cos, sin), worked out once for
// all the selections of a search.
struct LinePoint {
  double x = 0.0;
  double y = 0.0;
  double c = 0.0;
  double s = 0.0;
};

std::vector<LinePoint> line_points(std::span<const imaging::EdgePoint> points) {
  std::vector<LinePoint> out;
  out.reserve(points.size());
  for (const imaging::EdgePoint& p : points) {
    const double t = p.direction * kRadiansPerDegree;
    out.push_back({p.x, p.y, std::cos(t), std::sin(t)});
  }
  return out;
}

// Keeps the points within `band` on either side of the line through p0 whose grey rises along its
// right-hand normal. Input order is preserved, which refine_line needs when it compares
// selections.
std::vector<Point> select_band(std::span<const LinePoint> points, Point p0, double angle,
                               double band) {
  const double a = angle * kRadiansPerDegree;
  const double sin_a = std::sin(a), cos_a = std::cos(a);
  // The right-hand normal of the line, angle - 90.
  const double r = (angle - 90) * kRadiansPerDegree;
  const double cos_r = std::cos(r), sin_r = std::sin(r);
  std::vector<Point> out;
  for (const LinePoint& p : points) {
    // For angle 0 the line is horizontal and this is just |p.y - p0.y|.
    const double distance = std::fabs((p.x - p0.x) * sin_a + (p.y - p0.y) * cos_a);
    // The negated form also drops a distance that is not a number.
    if (!(distance <= band)) continue;
    if (p.c * cos_r + p.s * sin_r >= kNormalCosine) out.push_back({p.x, p.y});
  }
  return out;
}

// The line's direction, in degrees, refined from a selection: none when it does not converge.
struct Refined {
  Point middle;
  double angle = 0.0;
  std::vector<Point> positions;
};

// Each round selects again from all the points, so a selection can gain points as well as lose
// them.
std::optional<Refined> refine_line(std::span<const LinePoint> points, Point p0, double phi,
                                   double band) {
  std::vector<Point> selection = select_band(points, p0, phi, band);
  for (int round = 0; round < kMaxRounds; ++round) {
    if (selection.size() < 2) return std::nullopt;
    const Line fit = fit_line_least_squares(selection);
    const Point m = fit.on_line;
    double psi = fit.angle;
    // The principal axis has two directions: keep the one nearer the line's present turn.
    const double d = mod360(psi - phi);
    // With phi 170 and a fitted axis of -8, d is 182 and psi becomes 172; unflipped, the normal
    // would reverse and the next selection would reject the points just fitted.
    if (d >= 90 && d < 270) psi += 180;
    // Brings the angle into -180 up to, but not including, 180: 270 becomes -90.
    phi = mod360(psi + 180) - 180;
    std::vector<Point> next = select_band(points, m, phi, band);
    if (next == selection) return Refined{m, phi, std::move(selection)};
    selection = std::move(next);
  }
  return std::nullopt;
}

// The segment of a converged line, or none when it fails the length, fit or coverage limits.
std::optional<FoundShape> judge_segment(const Refined& line, const Params& params) {
  const double ar = line.angle * kRadiansPerDegree;
  const double sin_a = std::sin(ar), cos_a = std::cos(ar);
  double squares = 0;
  for (const Point& p : line.positions) {
    const double off = (p.x - line.middle.x) * sin_a + (p.y - line.middle.y) * cos_a;
    squares += off * off;
  }
  // Root mean square distance off the line; refine_line guarantees at least two positions, so the
  // divisor is not zero.
  const double fit_error = std::sqrt(squares / static_cast<double>(line.positions.size()));
  const SegmentExtent extent = segment_extent_along(line.middle, line.angle, line.positions);
  const double length = std::hypot(extent.end.x - extent.start.x, extent.end.y - extent.start.y);
  // Without a nominal length every length passes; with 100 and a tolerance of 0.1, 90 to 110
  // pixels do.
  if (params.shape.length) {
    const double t = params.shape.scale_tolerance;
    const double nominal = *params.shape.length;
    if (length < (1 - t) * nominal || length > (1 + t) * nominal) return std::nullopt;
  }
  if (fit_error > params.fit.fit_error_max || extent.coverage < params.fit.coverage_min) {
    return std::nullopt;
  }
  return FoundShape{ShapeKind::segment,
                    line.angle,
                    (extent.start.x + extent.end.x) / 2,
                    (extent.start.y + extent.end.y) / 2,
                    length,
                    extent.coverage,
                    fit_error};
}

}  // namespace

double mod360(double degrees) {
  // fmod keeps the sign of its input, so -90 stays -90 and is then lifted to 270.
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  // A tiny negative angle plus 360 rounds to 360 itself, which names 0.
  return r >= 360.0 ? 0.0 : r;
}

std::vector<imaging::EdgePoint> filter_points_by_box_side(
    std::span<const imaging::EdgePoint> points,
    const std::optional<std::pair<double, double>>& direction, imaging::Polarity polarity) {
  if (polarity == imaging::Polarity::either) return {points.begin(), points.end()};
  std::vector<imaging::EdgePoint> kept;
  if (!direction) return kept;
  const auto [sin_b, cos_b] = *direction;
  for (const imaging::EdgePoint& p : points) {
    const double t = p.direction * kRadiansPerDegree;
    // sin(b - t): how much of the rising grey points to the right of the box's arrow.
    const double s = std::cos(t) * sin_b - std::sin(t) * cos_b;
    // An arrow at 0 and a direction of 270 give s = 1, kept for dark_to_light. A point with s = 0
    // is dropped for both polarities.
    if (polarity == imaging::Polarity::dark_to_light ? s > 0 : s < 0) kept.push_back(p);
  }
  return kept;
}

std::vector<Point> select_line_band_points(std::span<const imaging::EdgePoint> points, Point p0,
                                           double angle, double band) {
  return select_band(line_points(points), p0, angle, band);
}

std::vector<FoundShape> find_segment_candidates(std::span<const imaging::EdgePoint> points,
                                                const Region& region, const Params& params) {
  const std::vector<imaging::EdgePoint> kept =
      filter_points_by_box_side(points, unit_direction(region), params.edges.polarity);
  if (kept.size() < 2) return {};
  const std::vector<LinePoint> lines = line_points(kept);
  const double band = params.fit.band;
  const double w = vote_cell_size(band);
  std::vector<std::pair<std::int64_t, std::int64_t>> votes;
  votes.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Signed distance of the point's line from the origin along its rising grey; points of one
    // straight edge nearly agree on it, so their votes gather.
    const double rho = lines[i].x * lines[i].c - lines[i].y * lines[i].s;
    votes.emplace_back(cell_key(mod360(kept[i].direction) * 0.5), cell_key(rho / w));
  }
  const std::vector<VoteCell> cells =
      ranked_vote_cells(std::move(votes), kept_cell_count(params.fit.count));

  std::vector<FoundShape> found;
  struct Judged {
    Refined line;
    std::optional<FoundShape> segment;
  };
  std::vector<Judged> judged;
  for (const VoteCell& cell : cells) {
    // Back to the cell's centre: angle cells are 2 degrees wide, so cell 15 gives 31.
    const double theta = (static_cast<double>(cell.a) + 0.5) * 2;
    const double rho = (static_cast<double>(cell.b) + 0.5) * w;
    const double tr = theta * kRadiansPerDegree;
    const Point p0{rho * std::cos(tr), -rho * std::sin(tr)};
    // Adding 90 turns the normal theta into the line's direction, so select_band's right-hand
    // normal is theta again.
    const std::optional<Refined> line = refine_line(lines, p0, theta + 90, band);
    if (!line) continue;
    // Most cells of one edge converge on the same line: its segment is worked out once.
    const auto seen = std::find_if(judged.begin(), judged.end(), [&](const Judged& j) {
      return j.line.middle == line->middle && j.line.angle == line->angle &&
             j.line.positions == line->positions;
    });
    const std::optional<FoundShape> segment =
        seen != judged.end() ? seen->segment : judge_segment(*line, params);
    // Rejected lines are remembered too, so they are not judged twice.
    if (seen == judged.end()) judged.push_back({*line, segment});
    if (segment) found.push_back(*segment);
  }
  // Long, well-covered segments come first: 90 at coverage 0.95 (85.5) beats 100 at 0.8 (80). Ties
  // go to the smaller fit error, then to the vote ranking through the stable sort.
  std::stable_sort(found.begin(), found.end(), [](const FoundShape& p, const FoundShape& q) {
    const std::int64_t kp = total_order_key(p.size * p.coverage);
    const std::int64_t kq = total_order_key(q.size * q.coverage);
    if (kp != kq) return kp > kq;
    return total_order_less(p.fit_error, q.fit_error);
  });
  return thin_by_separation(std::move(found), params.fit.count, params.separation.distance,
                            [](const FoundShape& f) {
                              return Point{f.x, f.y};
                            });
}

}  // namespace velmor::nodes::shape_finder
