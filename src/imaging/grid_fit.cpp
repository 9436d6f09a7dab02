/*
 * Works out which column and row of a regular grid each of a set of scattered points belongs to,
 * and fits a projective map to point pairs by least squares. The arrangement starts at a central
 * point and spreads from neighbour to neighbour, using a bucket index to find neighbours. An
 * arrangement plus a spacing becomes point pairs in the form the fit takes, and the fitted map can
 * then be scored over such pairs by its RMS residual. Input that gives no consistent grid or no
 * determined map yields an empty optional, not a partial answer.
 */
#include "imaging/grid_fit.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numeric>
#include <set>

#include "base/total_order.hpp"
#include "imaging/residuals.hpp"

namespace velmor::imaging {
namespace {

double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// One grid direction as seen from some point: a unit vector, and the step length along it, empty
// until a neighbour on that axis has been measured.
struct Axis {
  Point dir;
  std::optional<double> spacing;
};

// A labelled point waiting for its neighbours to be labelled, with the axis estimates handed on by
// the point that reached it.
struct Entry {
  std::size_t point;
  Axis x, y;
};

// Moves the centroid to the origin and scales the mean distance from it to the square root of 2,
// which keeps the fit's sums of similar size. The corners (0,0), (2,0), (0,2), (2,2) have centroid
// (1,1) and mean distance 1.414, so s is 1 and (0,0) goes to (-1,-1). Coincident points give a
// mean of 0, and an empty list gives NaN; both are refused.
std::optional<Transform> normaliser(const std::vector<Point>& points) {
  double mx = 0, my = 0;
  for (const Point& p : points) {
    mx += p.x;
    my += p.y;
  }
  mx /= static_cast<double>(points.size());
  my /= static_cast<double>(points.size());
  double mean = 0;
  for (const Point& p : points) mean += std::hypot(p.x - mx, p.y - my);
  mean /= static_cast<double>(points.size());
  if (!std::isfinite(mean) || mean <= 0) return std::nullopt;
  const double s = 1.4142135623730951 / mean;
  Transform n;
  n.m = {{{s, 0, -s * mx}, {0, s, -s * my}, {0, 0, 1}}};
  return n;
}

// The points bucketed over square cells of about one point each, for finding the points near one
// of them without looking at every other.
class Buckets {
 public:
  explicit Buckets(const std::vector<Point>& points) : points_(points) {
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const Point& p : points) {
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
    const auto n = static_cast<double>(points.size());
    const double w = x1 - x0, h = y1 - y0;
    // The second term covers points on a line, where the area is 0, and bounds each side to about
    // n + 1 cells. With 100 points over 90 x 90 the size is max(9, 0.9) = 9, giving 11 x 11 cells.
    size_ = std::max(std::sqrt(w * h / n), std::max(w, h) / n);
    origin_ = {x0, y0};
    // All points in one place, or a spread beyond what doubles hold: one cell.
    if (size_ > 0 && std::isfinite(size_) && std::isfinite(w / size_) && std::isfinite(h / size_)) {
      columns_ = static_cast<std::int64_t>(w / size_) + 1;
      rows_ = static_cast<std::int64_t>(h / size_) + 1;
    } else {
      size_ = std::numeric_limits<double>::infinity();
    }
    cells_.resize(static_cast<std::size_t>(columns_ * rows_));
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto [c, r] = cell_of(points[i]);
      cells_[static_cast<std::size_t>(c + r * columns_)].push_back(i);
    }
  }

  // The smallest distance from point i to another point (infinity when there is none).
  double nearest_distance(std::size_t i) const {
    double best = std::numeric_limits<double>::infinity();
    const auto [c, r] = cell_of(points_[i]);
    const std::int64_t most = std::max(columns_, rows_);
    // Searches outwards in square rings, so the loop normally ends after a few cells; the bound on
    // ring still covers the whole index when there is no other point.
    for (std::int64_t ring = 0; ring <= most; ++ring) {
      visit_ring(c, r, ring, [&](std::size_t j) {
        if (j != i) best = std::min(best, distance(points_[i], points_[j]));
      });
      // Points in farther rings lie more than ring cells away.
      if (best <= static_cast<double>(ring) * size_) break;
    }
    return best;
  }

  // Calls visit(j, distance) for every other point j that may lie within `reach` of point i (and
  // some farther ones).
  template <typename Visit>
  void for_each_within(std::size_t i, double reach, Visit&& visit) const {
    const auto [c, r] = cell_of(points_[i]);
    // The extra ring allows for point i lying anywhere inside its own cell. Callers must still
    // compare the distance with their own limit.
    const double cells = std::ceil(reach / size_) + 1;
    const std::int64_t most = std::max(columns_, rows_);
    const std::int64_t rings =
        cells < static_cast<double>(most) ? static_cast<std::int64_t>(cells) : most;
    for (std::int64_t ring = 0; ring <= rings; ++ring) {
      visit_ring(c, r, ring, [&](std::size_t j) {
        if (j != i) visit(j, distance(points_[i], points_[j]));
      });
    }
  }

 private:
  std::pair<std::int64_t, std::int64_t> cell_of(const Point& p) const {
    // The single-cell case may have an infinite size_, so it returns before dividing. Otherwise
    // the clamp keeps a point on the far edge inside the table if rounding pushes its quotient
    // over.
    if (columns_ == 1 && rows_ == 1) return {0, 0};
    const auto c = static_cast<std::int64_t>((p.x - origin_.x) / size_);
    const auto r = static_cast<std::int64_t>((p.y - origin_.y) / size_);
    return {std::clamp<std::int64_t>(c, 0, columns_ - 1),
            std::clamp<std::int64_t>(r, 0, rows_ - 1)};
  }

  // The points of the cells at Chebyshev distance `ring` from cell (c, r).
  template <typename Visit>
  void visit_ring(std::int64_t c, std::int64_t r, std::int64_t ring, Visit&& visit) const {
    for (std::int64_t y = r - ring; y <= r + ring; ++y) {
      if (y < 0 || y >= rows_) continue;
      const bool edge = y == r - ring || y == r + ring;
      // The top and bottom rows of the ring are walked cell by cell, the rows between only at
      // their two ends: for ring 2, x goes from c - 2 straight to c + 2.
      for (std::int64_t x = c - ring; x <= c + ring; x += edge || ring == 0 ? 1 : 2 * ring) {
        if (x < 0 || x >= columns_) continue;
        for (std::size_t j : cells_[static_cast<std::size_t>(x + y * columns_)]) visit(j);
      }
    }
  }

  // Held by reference, so the vector must outlive the index and stay unchanged while it is used.
  const std::vector<Point>& points_;
  Point origin_;
  double size_ = 0;
  std::int64_t columns_ = 1;
  std::int64_t rows_ = 1;
  std::vector<std::vector<std::size_t>> cells_;
};

}  // namespace

std::optional<GridArrangement> arrange_points_in_grid(const std::vector<Point>& points) {
  const std::size_t n = points.size();
  if (n < 4) return std::nullopt;
  // A point that is not finite has no finite nearest distance.
  for (const Point& p : points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  const Buckets buckets(points);
  std::vector<double> nearest(n);
  for (std::size_t i = 0; i < n; ++i) {
    nearest[i] = buckets.nearest_distance(i);
    // A distance of 0 means two points coincide, which cannot be two grid places, so the whole set
    // is refused.
    if (!(nearest[i] > 0) || !std::isfinite(nearest[i])) return std::nullopt;
  }
  // Each point's neighbours within 3.2 times its nearest distance, nearest first, equal
  // distances in index order.
  std::vector<std::vector<std::size_t>> neighbours(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::pair<std::int64_t, std::size_t>> found;
    const double reach = 3.2 * nearest[i];
    buckets.for_each_within(i, reach, [&](std::size_t j, double d) {
      // The key stands in for the distance as an integer, so the pair sorts by distance and then
      // by index, and the result does not depend on the order in which buckets are visited.
      if (d <= reach) found.emplace_back(total_order_key(d), j);
    });
    std::sort(found.begin(), found.end());
    neighbours[i].reserve(found.size());
    for (const auto& [key, j] : found) neighbours[i].push_back(j);
  }
  Point mean{0, 0};
  for (const Point& p : points) {
    mean.x += p.x;
    mean.y += p.y;
  }
  mean.x /= static_cast<double>(n);
  mean.y /= static_cast<double>(n);
  // Starts from the point nearest the centroid, the lowest index on a tie, so that labels spread
  // outwards from the middle.
  std::size_t start = 0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = points[i].x - mean.x, dy = points[i].y - mean.y;
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      start = i;
    }
  }
  const auto unit = [&](std::size_t from, std::size_t to) -> std::optional<Point> {
    const double d = distance(points[from], points[to]);
    if (!(d > 0)) return std::nullopt;
    return Point{(points[to].x - points[from].x) / d, (points[to].y - points[from].y) / d};
  };
  if (neighbours[start].empty()) return std::nullopt;
  const auto a = unit(start, neighbours[start][0]);
  if (!a) return std::nullopt;
  std::optional<Point> b;
  for (std::size_t j : neighbours[start]) {
    const auto u = unit(start, j);
    if (!u) continue;
    // The second direction must lie more than 45 degrees from the first, whichever way either
    // points; 0.7071 is the cosine of 45 degrees. Neighbours along the first line are passed over.
    if (std::abs(a->x * u->x + a->y * u->y) < 0.7071067811865476) {
      b = u;
      break;
    }
  }
  if (!b) return std::nullopt;
  Point ax = *a, ay = *b;
  // Makes x the flatter direction and points both axes towards growing coordinates. With a =
  // (0,-1) and b = (1,0), the swap gives ax = (1,0) and ay = (0,-1), and the flip turns ay into
  // (0,1).
  if (std::abs(a->y) > std::abs(a->x)) std::swap(ax, ay);
  if (ax.x < 0) ax = {-ax.x, -ax.y};
  if (ay.y < 0) ay = {-ay.x, -ay.y};

  // The (column, row) of each point relative to the start, empty while unreached; values may be
  // negative until the final shift.
  std::vector<std::optional<std::pair<std::int32_t, std::int32_t>>> cell(n);
  cell[start] = std::pair<std::int32_t, std::int32_t>{0, 0};
  std::deque<Entry> queue;
  queue.push_back(Entry{start, Axis{ax, std::nullopt}, Axis{ay, std::nullopt}});
  while (!queue.empty()) {
    const Entry entry = queue.front();
    queue.pop_front();
    const auto [c, r] = *cell[entry.point];
    bool taken[2][2] = {{false, false}, {false, false}};  // [axis][sign > 0]
    Point sum[2] = {{0, 0}, {0, 0}};
    double dist_sum[2] = {0, 0};
    int count[2] = {0, 0};
    std::vector<std::pair<std::size_t, std::pair<std::int32_t, std::int32_t>>> noted;
    const Axis* axes[2] = {&entry.x, &entry.y};
    // Neighbours come nearest first, so the first acceptable one on each side of an axis takes
    // that side and farther ones in the same direction are skipped.
    for (std::size_t j : neighbours[entry.point]) {
      const auto u = unit(entry.point, j);
      if (!u) continue;
      const double d = distance(points[entry.point], points[j]);
      int axis = -1;
      double sign = 0;
      for (int k = 0; k < 2 && axis < 0; ++k) {
        const double dot = u->x * axes[k]->dir.x + u->y * axes[k]->dir.y;
        // Accepts directions within about 26 degrees of the axis, so a diagonal neighbour at 45
        // degrees, with a dot product of 0.71, belongs to neither.
        if (std::abs(dot) > 0.9) {
          axis = k;
          sign = dot > 0 ? 1 : -1;
        }
      }
      if (axis < 0) continue;
      const int side = sign > 0 ? 1 : 0;
      if (taken[axis][side]) continue;
      // With a known spacing of 10, distances from 6 to 16 pass, which rejects a point two steps
      // away when the one between is absent. The start has no spacing yet, so its neighbours are
      // not tested.
      if (const auto s = axes[axis]->spacing; s && (d < 0.6 * *s || d > 1.6 * *s)) continue;
      taken[axis][side] = true;
      const std::int32_t step = sign > 0 ? 1 : -1;
      noted.push_back({j, axis == 0 ? std::pair{c + step, r} : std::pair{c, r + step}});
      // Multiplying by the sign turns the two opposite sides the same way, so they add up instead
      // of cancelling.
      sum[axis].x += u->x * sign;
      sum[axis].y += u->y * sign;
      dist_sum[axis] += d;
      ++count[axis];
    }
    // The neighbours inherit axes re-estimated here, which lets the walk follow a grid whose
    // direction and spacing drift across the picture. Steps of 10 and 12 pass on 11; an axis
    // without neighbours keeps its old estimate.
    Axis next[2] = {entry.x, entry.y};
    for (int k = 0; k < 2; ++k) {
      if (count[k] == 0) continue;
      next[k].spacing = dist_sum[k] / count[k];
      const double len = std::hypot(sum[k].x, sum[k].y);
      if (len > 0) next[k].dir = {sum[k].x / len, sum[k].y / len};
    }
    for (const auto& [j, place] : noted) {
      if (!cell[j]) {
        cell[j] = place;
        queue.push_back(Entry{j, next[0], next[1]});
      } else if (*cell[j] != place) {
        return std::nullopt;
      }
    }
  }
  GridArrangement grid;
  std::int32_t min_c = std::numeric_limits<std::int32_t>::max(), min_r = min_c;
  std::set<std::pair<std::int32_t, std::int32_t>> seen;
  for (const auto& place : cell) {
    // A point the walk never reached, or two points in one cell, refuses the arrangement. Empty
    // cells are allowed.
    if (!place) return std::nullopt;
    if (!seen.insert(*place).second) return std::nullopt;
    min_c = std::min(min_c, place->first);
    min_r = std::min(min_r, place->second);
  }
  // Shifts the labels so the smallest column and row are 0, in the order of the input points:
  // columns -2 to 3 become 0 to 5, and columns is 6.
  for (const auto& place : cell) {
    grid.cells.push_back({place->first - min_c, place->second - min_r});
    grid.columns = std::max(grid.columns, place->first - min_c + 1);
    grid.rows = std::max(grid.rows, place->second - min_r + 1);
  }
  if (grid.columns < 2 || grid.rows < 2) return std::nullopt;
  return grid;
}

// Solves for the eight free entries of the map, the ninth fixed at 1, in normalised coordinates.
// Four pairs give the eight equations needed; more are fitted by least squares.
std::optional<Transform> fit_projective_map(const std::vector<PointPair>& pairs) {
  if (pairs.size() < 4) return std::nullopt;
  std::vector<Point> sources, targets;
  for (const PointPair& p : pairs) {
    sources.push_back(p.source);
    targets.push_back(p.target);
  }
  const auto ns = normaliser(sources), nt = normaliser(targets);
  if (!ns || !nt) return std::nullopt;
  // The normal equations: add() accumulates row-transpose times row into a, and row times right
  // side into c, so the system stays 8 x 8 however many pairs there are.
  double a[8][8] = {}, c[8] = {};
  const auto add = [&](const double row[8], double rhs) {
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 8; ++j) a[i][j] += row[i] * row[j];
      c[i] += row[i] * rhs;
    }
  };
  for (const PointPair& p : pairs) {
    const Point u = transform_apply(*ns, p.source), v = transform_apply(*nt, p.target);
    // Multiplying the map's equation by its divisor makes it linear in the unknowns. For u = (1,
    // 2) and v.x = 3 the row is 1, 2, 1, 0, 0, 0, -3, -6 with right side 3.
    const double r1[8] = {u.x, u.y, 1, 0, 0, 0, -u.x * v.x, -u.y * v.x};
    const double r2[8] = {0, 0, 0, u.x, u.y, 1, -u.x * v.y, -u.y * v.y};
    add(r1, v.x);
    add(r2, v.y);
  }
  for (int k = 0; k < 8; ++k) {
    int pivot = k;
    for (int i = k; i < 8; ++i)
      if (std::abs(a[i][k]) >= std::abs(a[pivot][k])) pivot = i;
    // Swapping in the largest remaining entry limits rounding error. If even that is nearly 0, the
    // pairs do not determine a map, as when the sources all lie on one line.
    if (std::abs(a[pivot][k]) < 1e-12) return std::nullopt;
    if (pivot != k) {
      for (int j = 0; j < 8; ++j) std::swap(a[k][j], a[pivot][j]);
      std::swap(c[k], c[pivot]);
    }
    for (int i = k + 1; i < 8; ++i) {
      const double f = a[i][k] / a[k][k];
      if (f == 0) continue;
      for (int j = k; j < 8; ++j) a[i][j] -= f * a[k][j];
      c[i] -= f * c[k];
    }
  }
  double h[8];
  // Back substitution from the last unknown up, since each row now involves only its own unknown
  // and later ones.
  for (int k = 7; k >= 0; --k) {
    double s = c[k];
    for (int j = k + 1; j < 8; ++j) s -= a[k][j] * h[j];
    h[k] = s / a[k][k];
    if (!std::isfinite(h[k])) return std::nullopt;
  }
  Transform hn;
  hn.m = {{{h[0], h[1], h[2]}, {h[3], h[4], h[5]}, {h[6], h[7], 1}}};
  const auto nt_inv = transform_inverse(*nt);
  if (!nt_inv) return std::nullopt;
  // Applied left to right: normalise the source, map it, then undo the target's normalisation, so
  // the result works in the callers' own coordinates.
  return transform_compose(transform_compose(*ns, hn), *nt_inv);
}

// The mapped source minus the target, in target units. A divisor near 0 sends the point to
// infinity, reported as an infinite residual instead of being divided through.
Point map_residual(const Transform& h, Point source, Point target) {
  const auto& m = h.m;
  const double w = m[2][0] * source.x + m[2][1] * source.y + m[2][2];
  if (std::abs(w) < 1e-12)
    return {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  return {(m[0][0] * source.x + m[0][1] * source.y + m[0][2]) / w - target.x,
          (m[1][0] * source.x + m[1][1] * source.y + m[1][2]) / w - target.y};
}

}  // namespace velmor::imaging

namespace velmor::imaging {

// Relies on cells being in the order of the points; entries beyond the shorter list are ignored.
// With a spacing of 5, a point in column 2, row 1 is paired with (10, 5).
std::vector<PointPair> pair_points_with_grid(const GridArrangement& arrangement,
                                             const std::vector<Point>& points, double spacing) {
  std::vector<PointPair> pairs;
  const std::size_t count = std::min(points.size(), arrangement.cells.size());
  pairs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto [column, row] = arrangement.cells[i];
    pairs.push_back({points[i], {column * spacing, row * spacing}});
  }
  return pairs;
}

double projective_rms_error(const Transform& transform, const std::vector<PointPair>& pairs) {
  // Without pairs there is no evidence for the map, so the error is infinite, not a perfect 0.
  if (pairs.empty()) return std::numeric_limits<double>::infinity();
  std::vector<Point> residuals;
  residuals.reserve(pairs.size());
  for (const PointPair& p : pairs) residuals.push_back(map_residual(transform, p.source, p.target));
  return rms_and_max_residual(residuals).rms;
}

}  // namespace velmor::imaging
