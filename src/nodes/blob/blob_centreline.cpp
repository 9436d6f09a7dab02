#include "nodes/blob/blob_centreline.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "nodes/blob/centreline_helpers.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

double distance(Point a, Point b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}

double polyline_length(const std::vector<Point>& points) {
  double total = 0;
  for (std::size_t i = 1; i < points.size(); ++i) total += distance(points[i - 1], points[i]);
  return total;
}

// Thins the mask in place. Every set cell is tested in every sub-iteration, but a cell whose four
// edge neighbours are all set never passes (one unset corner neighbour leaves seven set, two or
// more make more than one 0-to-1 change round it), and that lasts until an edge neighbour goes.
// So only the cells with an unset edge neighbour are kept in the list that is tested, and the
// edge neighbours of each removed cell join it.
void thin(std::vector<std::uint8_t>& mask, std::size_t stride) {
  const auto s = static_cast<std::ptrdiff_t>(stride);
  const std::ptrdiff_t edges[4] = {-s, -1, 1, s};
  std::vector<std::uint8_t> listed(mask.size(), 0);
  std::vector<std::size_t> frontier;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == 0) continue;
    const std::uint8_t* p = mask.data() + i;
    if (p[-s] == 0 || p[-1] == 0 || p[1] == 0 || p[s] == 0) {
      frontier.push_back(i);
      listed[i] = 1;
    }
  }
  std::vector<std::size_t> removed;
  bool changed = true;
  while (changed) {
    changed = false;
    for (const bool first : {true, false}) {
      removed.clear();
      for (std::size_t cell : frontier) {
        if (thinning_deletable(mask, stride, cell, first)) removed.push_back(cell);
      }
      if (removed.empty()) continue;
      changed = true;
      for (std::size_t cell : removed) mask[cell] = 0;
      std::erase_if(frontier, [&](std::size_t cell) { return mask[cell] == 0; });
      for (std::size_t cell : removed) {
        for (std::ptrdiff_t step : edges) {
          const auto next = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(cell) + step);
          if (mask[next] != 0 && listed[next] == 0) {
            listed[next] = 1;
            frontier.push_back(next);
          }
        }
      }
    }
  }
}

}  // namespace

BlobMask blob_mask(const LabelPicture& picture, const BlobAccumulator& blob) {
  BlobMask mask;
  mask.x0 = blob.min_x;
  mask.y0 = blob.min_y;
  mask.stride = static_cast<std::size_t>(blob.max_x - blob.min_x) + 3;
  mask.rows = static_cast<std::size_t>(blob.max_y - blob.min_y) + 3;
  mask.cells.assign(mask.stride * mask.rows, 0);
  for (std::uint32_t y = blob.min_y; y <= blob.max_y; ++y) {
    const std::uint32_t* row = picture.labels.data() + static_cast<std::size_t>(y) * picture.width;
    std::uint8_t* cells = mask.cells.data() + (y - blob.min_y + 1) * mask.stride + 1;
    for (std::uint32_t x = blob.min_x; x <= blob.max_x; ++x) {
      cells[x - blob.min_x] = row[x] == blob.label ? 1 : 0;
    }
  }
  return mask;
}

bool thinning_deletable(std::span<const std::uint8_t> mask, std::size_t stride, std::size_t index,
                        bool first_subiteration) {
  // The rule depends on the eight neighbours alone, so it is worked out once for each of the 256
  // neighbourhoods. Bit k of a neighbourhood is the k-th of N, NE, E, SE, S, SW, W, NW.
  static const auto tables = [] {
    std::array<std::array<bool, 256>, 2> t{};
    for (unsigned code = 0; code < 256; ++code) {
      const auto bit = [code](unsigned k) { return static_cast<int>((code >> k) & 1U); };
      const int n = bit(0), e = bit(2), s = bit(4), w = bit(6);
      int b = 0, a = 0;
      for (unsigned k = 0; k < 8; ++k) {
        b += bit(k);
        a += (bit(k) == 0 && bit((k + 1) % 8) == 1) ? 1 : 0;
      }
      const bool shape = b >= 2 && b <= 6 && a == 1;
      t[0][code] = shape && n * e * s == 0 && e * s * w == 0;
      t[1][code] = shape && n * e * w == 0 && n * s * w == 0;
    }
    return t;
  }();
  const std::uint8_t* p = mask.data() + index;
  const auto st = static_cast<std::ptrdiff_t>(stride);
  const auto on = [](std::uint8_t v) { return v != 0 ? 1U : 0U; };
  const unsigned code = on(p[-st]) | on(p[1 - st]) << 1 | on(p[1]) << 2 | on(p[st + 1]) << 3 |
                        on(p[st]) << 4 | on(p[st - 1]) << 5 | on(p[-1]) << 6 | on(p[-st - 1]) << 7;
  return tables[first_subiteration ? 0 : 1][code];
}

Point centreline_heading(const std::vector<Point>& points, const BlobMask& mask) {
  const std::size_t m = points.size();
  const Point last = points[m - 1];
  const Point from = points[m >= 9 ? m - 9 : 0];
  const double dx = last.x - from.x, dy = last.y - from.y;
  const double norm = std::hypot(dx, dy);
  if (norm == 0) return last;
  const double sx = dx / norm * 0.5, sy = dy / norm * 0.5;
  Point at = last;
  // A blob's line cannot run longer than its box's diagonal; the bound only guards the loop.
  const std::size_t limit = 4 * (mask.stride + mask.rows) + 8;
  for (std::size_t step = 0; step < limit; ++step) {
    const Point next{at.x + sx, at.y + sy};
    const double column = std::floor(next.x - mask.x0 + 1);
    const double row = std::floor(next.y - mask.y0 + 1);
    if (!(column >= 0 && row >= 0 && column < static_cast<double>(mask.stride) &&
          row < static_cast<double>(mask.rows))) {
      break;
    }
    const auto cell =
        static_cast<std::size_t>(row) * mask.stride + static_cast<std::size_t>(column);
    if (mask.cells[cell] == 0) break;
    at = next;
  }
  return at;
}

std::optional<Centreline> trace_centreline(const LabelPicture& picture,
                                           const BlobAccumulator& blob) {
  if (blob.area == 0 || blob.min_x > blob.max_x) return std::nullopt;
  const BlobMask mask = blob_mask(picture, blob);
  std::vector<std::uint8_t> thinned = mask.cells;
  thin(thinned, mask.stride);
  // The first remaining cell in reading order, and whether a second one remains.
  const auto first = std::find(thinned.begin(), thinned.end(), 1);
  if (first == thinned.end() || std::find(first + 1, thinned.end(), 1) == thinned.end()) {
    return std::nullopt;
  }
  const auto first_cell = static_cast<std::size_t>(first - thinned.begin());
  const std::size_t a = centreline_farthest(thinned, mask.stride, first_cell).farthest;
  const CentrelineSearch from_a = centreline_farthest(thinned, mask.stride, a);
  if (from_a.farthest == a) return std::nullopt;
  const std::vector<std::size_t> route = centreline_route(from_a, from_a.farthest);
  std::vector<Point> points = centreline_path_points(route, mask.stride, mask.x0, mask.y0);

  const double l0 = std::max(polyline_length(points), 1.0);
  const std::size_t k = points.size();
  const auto by_width =
      static_cast<std::size_t>(std::ceil(static_cast<double>(blob.area) / l0 * 0.5));
  const std::size_t trim = std::min((k - 2) / 2, by_width);
  std::vector<Point> trimmed(points.begin() + static_cast<std::ptrdiff_t>(trim),
                             points.end() - static_cast<std::ptrdiff_t>(trim));

  const Point end = centreline_heading(trimmed, mask);
  std::vector<Point> reversed(trimmed.rbegin(), trimmed.rend());
  const Point start = centreline_heading(reversed, mask);
  std::vector<Point> line;
  line.reserve(trimmed.size() + 2);
  line.push_back(start);
  line.insert(line.end(), trimmed.begin(), trimmed.end());
  line.push_back(end);

  const std::vector<Point> smoothed = smooth_centreline(line);
  Centreline result;
  result.length = polyline_length(smoothed);
  result.points.push_back(smoothed.front());
  double since = 0;
  for (std::size_t i = 1; i < smoothed.size(); ++i) {
    since += distance(smoothed[i - 1], smoothed[i]);
    if (since >= 3) {
      result.points.push_back(smoothed[i]);
      since = 0;
    }
  }
  if (!(smoothed.back() == result.points.back())) result.points.push_back(smoothed.back());
  return result;
}

}  // namespace velmor::nodes::blob_analysis
