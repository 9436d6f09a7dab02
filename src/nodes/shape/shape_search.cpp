/*
 * Finds circles among edge points by voting and then refining. Edge points vote for centre cells
 * one nominal radius along their direction, and the cells with the most votes become starting
 * circles. Each start is refined by choosing the points near the circle, fitting a circle to them
 * and choosing again until the choice repeats; the fit must then pass the radius, error and
 * coverage limits. The survivors are sorted by coverage and error before they are thinned by
 * separation.
 */
#include "nodes/shape/shape_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/total_order.hpp"
#include "geometry/circle_fit.hpp"
#include "geometry/fit_measures.hpp"
#include "nodes/shape/shape_ranking.hpp"
#include "nodes/string_reader/string_read.hpp"
#include "platform/scoped_workers.hpp"
#include "value/angle_constants.hpp"

namespace velmor::nodes {
namespace {

// Upper limit on fits per starting cell: a selection that still changes after the eighth fit is
// given up as no circle, which also ends a cycle between two selections.
constexpr int kMaxRounds = 8;

std::vector<Point> positions_of(std::span<const Point> positions,
                                const std::vector<std::size_t>& selection) {
  std::vector<Point> out;
  out.reserve(selection.size());
  for (std::size_t i : selection) out.push_back(positions[i]);
  return out;
}

// The measured circles of the selections that converged, so that the many cells of one circle
// measure it once; a selection's circle, and so its measures, follow from the selection alone.
using Converged = std::vector<std::pair<std::vector<std::size_t>, std::optional<CircleFit>>>;

std::optional<CircleFit> measure_converged(const std::vector<Point>& chosen, const Circle& circle,
                                           const CircleSearchContext& context) {
  const ShapeSearchSettings& settings = *context.settings;
  const double big_r = circle.radius;
  CircleFit fit;
  fit.x = circle.centre.x;
  fit.y = circle.centre.y;
  fit.fit_error = circle_rms_residual(chosen, circle.centre, big_r);
  fit.coverage = circle_coverage(circle.centre, chosen);
  // Smoothing moves a circle's edge inward by about variance / (2 R): the radius takes it back.
  fit.radius = big_r + settings.blur_variance / (2 * big_r);
  fit.point_count = chosen.size();
  // The limits apply to the corrected radius, not the fitted one: with blur_variance 2 and a
  // fitted radius of 10 the tested radius is 10 + 2 / 20 = 10.1.
  if (fit.radius < context.radius_min || fit.radius > context.radius_max ||
      fit.fit_error > settings.fit_error_max || fit.coverage < settings.coverage_min) {
    return std::nullopt;
  }
  return fit;
}

std::optional<CircleFit> refine(std::int64_t a, std::int64_t b, const CircleSearchContext& context,
                                Converged& converged) {
  const ShapeSearchSettings& settings = *context.settings;
  const auto select = [&](double cx, double cy, double radius) {
    return select_band_points(*context.grid, context.points, cx, cy, radius, settings.band,
                              settings.polarity);
  };
  // Half a cell is added because a and b name the cell's lower corner: cell 7 of size 2 spans 14
  // to 16, so the search starts at 15.
  std::vector<std::size_t> selection =
      select((static_cast<double>(a) + 0.5) * context.cell,
             (static_cast<double>(b) + 0.5) * context.cell, settings.radius);
  for (int round = 0; round < kMaxRounds; ++round) {
    if (selection.size() < 3) return std::nullopt;
    std::vector<Point> chosen = positions_of(context.positions, selection);
    const std::optional<Circle> circle = fit_circle_algebraic(chosen);
    if (!circle) return std::nullopt;
    std::vector<std::size_t> next = select(circle->centre.x, circle->centre.y, circle->radius);
    // Only a circle that selects the very points it was fitted to counts as settled; chosen then
    // still matches selection and can be measured.
    if (next != selection) {
      selection = std::move(next);
      continue;
    }
    for (const auto& [seen, fit] : converged) {
      if (seen == selection) return fit;
    }
    std::optional<CircleFit> fit = measure_converged(chosen, *circle, context);
    converged.emplace_back(std::move(selection), fit);
    return fit;
  }
  return std::nullopt;
}

}  // namespace

// Floor comes before the conversion so that cells keep equal width across zero: -0.3 goes to cell
// -1 instead of sharing cell 0 with 0.3.
std::int64_t cell_key(double value) {
  return string_reader::saturating_integer(std::floor(value));
}

// The NaN test is needed because std::max(NaN, 1.0) returns its first argument. The result is at
// least 1, so callers can divide by it.
double vote_cell_size(double band) {
  return std::isnan(band) ? 1.0 : std::max(band, 1.0);
}

std::size_t kept_cell_count(std::size_t count) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  // Tested before multiplying, so 24 * count + 64 cannot wrap; a count of 10 keeps 304 cells.
  if (count > (kMax - 64) / 24) return kMax;
  return 24 * count + 64;
}

std::vector<VoteCell> ranked_vote_cells(std::vector<std::pair<std::int64_t, std::int64_t>> votes,
                                        std::size_t keep) {
  // Counting by sorting the keys: the map's own order never matters, only the ranked cells.
  std::sort(votes.begin(), votes.end());
  std::vector<VoteCell> cells;
  // Equal votes now stand side by side, so each run becomes one cell: (1,7), (2,5), (2,5) gives
  // (1,7) with one vote and (2,5) with two, and the ranking puts (2,5) first.
  for (std::size_t i = 0; i < votes.size();) {
    std::size_t j = i + 1;
    while (j < votes.size() && votes[j] == votes[i]) ++j;
    const std::size_t n = j - i;
    const auto count = n > std::numeric_limits<std::uint32_t>::max()
                           ? std::numeric_limits<std::uint32_t>::max()
                           : static_cast<std::uint32_t>(n);
    cells.push_back({votes[i].first, votes[i].second, count});
    i = j;
  }
  // The cells are distinct, so a and b settle every tie and the unstable sorts below still give
  // one fixed order.
  const auto before = [](const VoteCell& p, const VoteCell& q) {
    if (p.votes != q.votes) return p.votes > q.votes;
    if (p.a != q.a) return p.a < q.a;
    return p.b < q.b;
  };
  if (keep < cells.size()) {
    std::partial_sort(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(keep), cells.end(),
                      before);
    cells.resize(keep);
  } else {
    std::sort(cells.begin(), cells.end(), before);
  }
  return cells;
}

std::vector<std::pair<std::int64_t, std::int64_t>> circle_centre_votes(
    std::span<const imaging::EdgePoint> points, const ShapeSearchSettings& settings) {
  const double w = vote_cell_size(settings.band);
  const double r = settings.radius;
  // A dark hole has its grey rising outward: its centre lies one radius behind each rim point.
  const bool ahead = settings.polarity != imaging::Polarity::dark_to_light;
  const bool behind = settings.polarity != imaging::Polarity::light_to_dark;
  std::vector<std::pair<std::int64_t, std::int64_t>> votes;
  votes.reserve(points.size() * ((ahead ? 1 : 0) + (behind ? 1 : 0)));
  for (const imaging::EdgePoint& p : points) {
    // The angle turns towards smaller y, hence the minus on dy: for a point at (100, 50) with
    // direction 90 and radius 10, the vote ahead lands near (100, 40) and the one behind near
    // (100, 60).
    const double t = p.direction * kRadiansPerDegree;
    const double dx = r * std::cos(t), dy = r * std::sin(t);
    if (ahead) votes.emplace_back(cell_key((p.x + dx) / w), cell_key((p.y - dy) / w));
    if (behind) votes.emplace_back(cell_key((p.x - dx) / w), cell_key((p.y + dy) / w));
  }
  return votes;
}

std::optional<CircleFit> refine_circle_candidate(std::int64_t a, std::int64_t b,
                                                 const CircleSearchContext& context) {
  Converged converged;
  return refine(a, b, context, converged);
}

std::vector<CircleFit> find_shape_candidates(std::span<const imaging::EdgePoint> points,
                                             const ShapeSearchSettings& settings) {
  if (points.size() < 3) return {};
  std::vector<Point> positions;
  positions.reserve(points.size());
  for (const imaging::EdgePoint& p : points) positions.push_back({p.x, p.y});
  const std::vector<VoteCell> cells =
      ranked_vote_cells(circle_centre_votes(points, settings), kept_cell_count(settings.count));
  const PointGrid grid = build_point_grid(points);
  // The context points into settings, positions and grid, so these must outlive the refinement
  // below. With radius 50 and scale_tolerance 0.2 the radius limits are 40 and 60.
  const CircleSearchContext context{
      vote_cell_size(settings.band),
      &settings,
      points,
      positions,
      &grid,
      (1 - settings.scale_tolerance) * settings.radius,
      (1 + settings.scale_tolerance) * settings.radius,
  };
  Result<std::vector<std::optional<CircleFit>>> refined = map_in_chunks(
      std::span<const VoteCell>(cells),
      [&](const VoteCell& cell) { return refine_circle_candidate(cell.a, cell.b, context); });
  std::vector<CircleFit> fits;
  if (!refined.ok()) return fits;
  for (std::optional<CircleFit>& fit : *refined) {
    if (fit) fits.push_back(*fit);
  }
  // Larger coverage first, then smaller error. The comparison goes through total-order keys
  // because a NaN under plain < would break the strict ordering that the sort requires.
  std::stable_sort(fits.begin(), fits.end(), [](const CircleFit& p, const CircleFit& q) {
    const std::int64_t kp = total_order_key(p.coverage), kq = total_order_key(q.coverage);
    if (kp != kq) return kp > kq;
    return total_order_less(p.fit_error, q.fit_error);
  });
  return thin_by_separation(std::move(fits), settings.count, settings.separation,
                            [](const CircleFit& f) {
                              return Point{f.x, f.y};
                            });
}

}  // namespace velmor::nodes
