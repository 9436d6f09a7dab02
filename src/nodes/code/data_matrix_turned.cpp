#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "imaging/row_kernels.hpp"
#include "nodes/code/data_matrix_finder.hpp"

namespace velmor::nodes::code_reader {
namespace {

// The turns searched either side of a right angle, in degrees, and the steps of the coarse and
// the fine measurement of the turn.
constexpr double kTurnReach = 11.25;
constexpr double kCoarseTurnStep = 0.5;
constexpr double kFineTurnStep = 0.05;
constexpr double kTurnedPassingScore = 0.9;

struct InkPoint {
  double x;
  double y;
};

// The smallest square of the foreground turned by `degrees`: its extents along the turned columns
// and rows (u from u0 to u1, v from v0 to v1), taken over the pixel centres given.
struct TurnedExtent {
  double u0;
  double u1;
  double v0;
  double v1;
  double sum() const { return (u1 - u0) + (v1 - v0); }
};

TurnedExtent extent_at(const std::vector<InkPoint>& points, double degrees) {
  const double radians = degrees * kRadiansPerDegree;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  TurnedExtent e{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                 std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
  for (const InkPoint& p : points) {
    // The inverse of x = u cos t + v sin t, y = -u sin t + v cos t.
    const double u = p.x * c - p.y * s;
    const double v = p.x * s + p.y * c;
    e.u0 = std::min(e.u0, u);
    e.u1 = std::max(e.u1, u);
    e.v0 = std::min(e.v0, v);
    e.v1 = std::max(e.v1, v);
  }
  return e;
}

// The turn in [from, to] by `step` whose square is the narrowest (the first of equals).
double narrowest_turn(const std::vector<InkPoint>& points, double from, double to, double step) {
  double best = from;
  double best_sum = std::numeric_limits<double>::max();
  const auto steps = static_cast<int>(std::lround((to - from) / step));
  for (int i = 0; i <= steps; ++i) {
    const double turn = from + step * i;
    const double sum = extent_at(points, turn).sum();
    if (sum < best_sum) {
      best_sum = sum;
      best = turn;
    }
  }
  return best;
}

}  // namespace

std::optional<ModuleGrid> locate_turned_symbol(const SearchPicture& picture,
                                               bool check_quiet_zone) {
  // The first and last ink pixel of each span: every corner of the foreground's hull is one.
  const SearchBox& box = picture.box();
  const imaging::RowKernels& kernels = imaging::row_kernels();
  std::vector<InkPoint> points;
  for (const RowSpan& span : picture.spans()) {
    const std::uint8_t* row = picture.rows().row(span.y) + (span.x0 - box.x0);
    const std::size_t n = span.x1 - span.x0;
    const std::size_t first = kernels.first_under(row, n, picture.ink_flip(), picture.ink_level());
    if (first == n) continue;
    const std::size_t last = kernels.last_under(row, n, picture.ink_flip(), picture.ink_level());
    const double y = span.y + 0.5;
    points.push_back({static_cast<double>(span.x0 + first) + 0.5, y});
    points.push_back({static_cast<double>(span.x0 + last) + 0.5, y});
    if (check_quiet_zone && (span.x0 + first == box.x0 || span.x0 + last + 1 == box.x1 ||
                             span.y == box.y0 || span.y + 1 == box.y1)) {
      return std::nullopt;
    }
  }
  if (points.empty()) return std::nullopt;

  // The turn that gives the narrowest square; none at the ends of the reach, where the symbol
  // lies further round.
  const double coarse = narrowest_turn(points, -kTurnReach, kTurnReach, kCoarseTurnStep);
  const double turn = narrowest_turn(points, std::max(-kTurnReach, coarse - kCoarseTurnStep),
                                     std::min(kTurnReach, coarse + kCoarseTurnStep), kFineTurnStep);
  if (std::abs(turn) >= kTurnReach) return std::nullopt;

  // The square's centre back on the picture, and its side: the pixel centres' extent and the
  // width of a pixel across the turned side.
  const TurnedExtent e = extent_at(points, turn);
  const double radians = turn * kRadiansPerDegree;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const double uc = (e.u0 + e.u1) / 2.0;
  const double vc = (e.v0 + e.v1) / 2.0;
  const double centre_x = uc * c + vc * s;
  const double centre_y = -uc * s + vc * c;
  const double side = e.sum() / 2.0 + std::abs(c) + std::abs(s);

  const InkAtPoint ink = picture.ink_at_point();
  std::optional<ModuleGrid> best;
  double best_score = -1.0;
  for (const std::uint32_t n : kSquareSymbolSizes) {
    const double pitch = side / static_cast<double>(n);
    if (pitch < 1.0) continue;
    for (int quarter = 0; quarter < 4; ++quarter) {
      const ModuleGrid candidate{centre_x, centre_y, pitch, n, quarter * 90.0 + turn};
      const std::optional<double> score = finder_score(candidate, ink, kTurnedPassingScore);
      if (score && *score >= kTurnedPassingScore && *score >= best_score) {
        best = candidate;
        best_score = *score;
      }
    }
  }
  return best;
}

}  // namespace velmor::nodes::code_reader
