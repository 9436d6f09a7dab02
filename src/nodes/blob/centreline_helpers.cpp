/*
 * Finds the longest route through the set cells of a grid and turns it into a smoothed line of
 * points. centreline_farthest runs a shortest-path search from a start cell and returns a
 * CentrelineSearch, whose `cells` and `from` are parallel arrays indexed by cell number.
 * centreline_route walks `from` back from an end cell, centreline_path_points maps the cells to
 * coordinates, and smooth_centreline averages neighbouring points. `cells` must stay sorted,
 * because every lookup by cell index is a binary search.
 */
#include "nodes/blob/centreline_helpers.hpp"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

namespace velmor::nodes::blob_analysis {

// A start outside the range leaves all entries unreached instead of failing.
std::vector<std::uint32_t> centreline_start_distances(std::size_t cells, std::size_t start) {
  std::vector<std::uint32_t> distance(cells, kUnreached);
  if (start < cells) distance[start] = 0;
  return distance;
}

// Gives nothing in three cases: the cell is not set, it is the start, or the search never reached
// it. The last two look alike because both keep their own number in `from`.
std::optional<std::size_t> CentrelineSearch::predecessor(std::size_t cell) const {
  const auto at = std::lower_bound(cells.begin(), cells.end(), cell);
  if (at == cells.end() || *at != cell) return std::nullopt;
  const auto id = static_cast<std::size_t>(at - cells.begin());
  if (from[id] == id) return std::nullopt;
  return cells[from[id]];
}

// The start is its own predecessor and is not counted, so a start with two reached cells gives 2.
std::size_t CentrelineSearch::reached() const {
  std::size_t n = 0;
  for (std::size_t id = 0; id < from.size(); ++id) n += from[id] != id ? 1 : 0;
  return n;
}

CentrelineSearch centreline_farthest(std::span<const std::uint8_t> grid, std::size_t stride,
                                     std::size_t start) {
  CentrelineSearch search;
  search.farthest = start;
  // The set cells numbered in index order, with where each row's cells begin, so that a
  // neighbour's number is found among the few set cells of its own row.
  const std::size_t rows = stride == 0 ? 0 : grid.size() / stride;
  std::vector<std::uint32_t> row_first(rows + 1, 0);
  for (std::size_t r = 0; r < rows; ++r) {
    row_first[r] = static_cast<std::uint32_t>(search.cells.size());
    const std::uint8_t* row = grid.data() + r * stride;
    for (std::size_t c = 0; c < stride; ++c) {
      if (row[c] != 0) search.cells.push_back(r * stride + c);
    }
  }
  row_first[rows] = static_cast<std::uint32_t>(search.cells.size());
  const std::vector<std::size_t>& cells = search.cells;
  // Only valid for a set cell: for any other, lower_bound would give the number of the next set
  // cell. Callers test the grid first.
  const auto id_of = [&](std::size_t cell) -> std::uint32_t {
    const std::size_t r = cell / stride;
    const auto first = cells.begin() + row_first[r];
    const auto last = cells.begin() + row_first[r + 1];
    return static_cast<std::uint32_t>(std::lower_bound(first, last, cell) - cells.begin());
  };
  // Each cell begins as its own predecessor, the mark that predecessor, reached and
  // centreline_route read as "no way back from here".
  search.from.resize(cells.size());
  for (std::size_t id = 0; id < cells.size(); ++id)
    search.from[id] = static_cast<std::uint32_t>(id);
  if (start >= grid.size() || grid[start] == 0) return search;
  const std::uint32_t start_id = id_of(start);
  std::vector<std::uint32_t> distance = centreline_start_distances(cells.size(), start_id);
  using Entry = std::pair<std::uint32_t, std::size_t>;  // (distance, cell)
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
  queue.emplace(0, start);
  std::uint32_t largest = 0;

  // Up, right, down, left, then up-right, down-right, down-left, up-left.
  const auto s = static_cast<std::ptrdiff_t>(stride);
  const std::ptrdiff_t steps[8] = {-s, 1, s, -1, 1 - s, s + 1, s - 1, -s - 1};
  // Integer costs approximate 1 and the square root of 2, times ten: one straight and one diagonal
  // step make 24.
  const std::uint32_t costs[8] = {10, 10, 10, 10, 14, 14, 14, 14};

  while (!queue.empty()) {
    const auto [d, cell] = queue.top();
    queue.pop();
    const std::uint32_t id = id_of(cell);
    if (d > distance[id]) continue;  // a later, shorter route already reached it
    // Entries leave the queue by distance and then by cell index, so among equally far cells the
    // lowest index is kept.
    if (d > largest) {
      largest = d;
      search.farthest = cell;
    }
    for (int k = 0; k < 8; ++k) {
      const std::ptrdiff_t next = static_cast<std::ptrdiff_t>(cell) + steps[k];
      if (next < 0 || static_cast<std::size_t>(next) >= grid.size()) continue;
      const auto n = static_cast<std::size_t>(next);
      if (grid[n] == 0) continue;
      const std::uint32_t nd = d + costs[k];
      const std::uint32_t next_id = id_of(n);
      // Strictly less, so of two equally long routes the first one found stays.
      if (nd < distance[next_id]) {
        distance[next_id] = nd;
        search.from[next_id] = id;
        queue.emplace(nd, n);
      }
    }
  }
  return search;
}

// The route runs from `end` back to the start. An end that is unset or was not reached gives a
// route of that one cell.
std::vector<std::size_t> centreline_route(const CentrelineSearch& search, std::size_t end) {
  std::vector<std::size_t> route = {end};
  const auto at = std::lower_bound(search.cells.begin(), search.cells.end(), end);
  if (at == search.cells.end() || *at != end) return route;
  auto id = static_cast<std::size_t>(at - search.cells.begin());
  while (search.from[id] != id) {
    id = search.from[id];
    route.push_back(search.cells[id]);
  }
  return route;
}

std::vector<Point> centreline_path_points(const std::vector<std::size_t>& route, std::size_t stride,
                                          std::uint32_t min_x, std::uint32_t min_y) {
  std::vector<Point> points;
  points.reserve(route.size());
  for (std::size_t cell : route) {
    const std::size_t column = cell % stride;
    const std::size_t row = cell / stride;
    // With min_x = 20, column 1 becomes x = 20.5 and column 2 becomes 21.5.
    points.push_back(
        Point{static_cast<double>(min_x + column) - 0.5, static_cast<double>(min_y + row) - 0.5});
  }
  return points;
}

std::vector<Point> smooth_centreline(const std::vector<Point>& points) {
  const std::size_t n = points.size();
  std::vector<Point> smoothed(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The window shrinks near the ends so that it stays symmetric, and the first and last points
    // keep their place. Five points get k = 0, 1, 2, 1, 0; from seven points on, the middle ones
    // average seven.
    const std::size_t k = std::min({i, n - 1 - i, std::size_t{3}});
    Point sum;
    for (std::size_t j = i - k; j <= i + k; ++j) {
      sum.x += points[j].x;
      sum.y += points[j].y;
    }
    const auto count = static_cast<double>(2 * k + 1);
    smoothed[i] = Point{sum.x / count, sum.y / count};
  }
  return smoothed;
}

}  // namespace velmor::nodes::blob_analysis
