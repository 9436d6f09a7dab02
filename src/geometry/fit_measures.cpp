/*
 * Scores how much of a fitted line or circle its points bear out. Both measures reduce each point
 * to one number, a position along the line or an angle round the centre, let it pick a bin and
 * return the share of bins marked. Several points in one bin count once, so crowding does not
 * raise the share.
 */
#include "geometry/fit_measures.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "value/angle_constants.hpp"

namespace velmor {
namespace {

// A bin count: `raw` rounded half away from zero, raised to 8 below 9 and cut to `most`.
std::size_t bin_count(double raw, std::size_t most) {
  const double rounded = std::round(raw);
  // Negated so that NaN takes 8 too and never reaches the cast.
  if (!(rounded >= 9.0)) return 8;
  return rounded >= static_cast<double>(most) ? most : static_cast<std::size_t>(rounded);
}

// The share of the bins that are marked.
double marked_share(const std::vector<bool>& marked) {
  const auto count = static_cast<double>(std::count(marked.begin(), marked.end(), true));
  return count / static_cast<double>(marked.size());
}

}  // namespace

SegmentExtent segment_extent_along(Point origin, double angle, std::span<const Point> points) {
  const double a = angle * kRadiansPerDegree;
  const double c = std::cos(a);
  const double s = std::sin(a);
  // y grows downwards, so its term is subtracted: at 90 degrees a point 10 pixels above the origin
  // gives +10.
  const auto along = [&](const Point& p) { return (p.x - origin.x) * c - (p.y - origin.y) * s; };
  double e = std::numeric_limits<double>::max();
  double f = -std::numeric_limits<double>::max();
  for (const Point& p : points) {
    const double t = along(p);
    if (std::isnan(t)) continue;
    e = std::min(e, t);
    f = std::max(f, t);
  }
  SegmentExtent extent{
      {origin.x + e * c, origin.y - e * s}, {origin.x + f * c, origin.y - f * s}, 0.0};
  // Fails when no point was usable (e is still above f) and when the stretch is zero, so the
  // division by span below is never by 0.
  if (!(f > e)) return extent;
  const std::size_t bins = bin_count((f - e) / 2.0, 64);
  std::vector<bool> marked(bins, false);
  const double span = f - e;
  const auto last = static_cast<double>(bins - 1);
  for (const Point& p : points) {
    const double t = along(p);
    if (std::isnan(t)) continue;
    // Scaled by last, not bins, so the farthest point lands in the last bin: over 40 pixels there
    // are 20 bins, and a point at 40 gives 19, one at 39 gives 18.
    const double bin = std::floor((t - e) / span * last);
    marked[bin > 0.0 ? static_cast<std::size_t>(std::min(bin, last)) : 0] = true;
  }
  extent.coverage = marked_share(marked);
  return extent;
}

double circle_coverage(Point centre, std::span<const Point> points) {
  if (points.empty()) return 0.0;
  double sum = 0.0;
  for (const Point& p : points) sum += std::hypot(p.x - centre.x, p.y - centre.y);
  const double radius = sum / static_cast<double>(points.size());
  // Half the rim's length, so 2 pixels a bin: a radius of 20 gives 63 bins.
  const std::size_t bins = bin_count(kPi * radius, 72);
  std::vector<bool> marked(bins, false);
  const auto last = static_cast<double>(bins - 1);
  for (const Point& p : points) {
    const double w =
        std::fmod(std::atan2(p.y - centre.y, p.x - centre.x) * kDegreesPerRadian + 360.0, 360.0);
    const double bin = std::floor(w / 360.0 * static_cast<double>(bins));
    // A point that is not a number marks nothing.
    if (std::isnan(bin)) continue;
    marked[bin > 0.0 ? static_cast<std::size_t>(std::min(bin, last)) : 0] = true;
  }
  return marked_share(marked);
}

}  // namespace velmor
