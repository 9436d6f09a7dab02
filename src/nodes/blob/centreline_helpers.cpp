#include "nodes/blob/centreline_helpers.hpp"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

namespace velmor::nodes::blob_analysis {

std::unordered_map<std::size_t, std::uint32_t> centreline_start_distances(std::size_t start) {
  return {{start, 0}};
}

CentrelineSearch centreline_farthest(std::span<const std::uint8_t> grid, std::size_t stride,
                                     std::size_t start) {
  CentrelineSearch search;
  search.farthest = start;
  std::unordered_map<std::size_t, std::uint32_t> distance = centreline_start_distances(start);
  using Entry = std::pair<std::uint32_t, std::size_t>;  // (distance, cell)
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
  queue.emplace(0, start);
  std::uint32_t largest = 0;

  // Up, right, down, left, then up-right, down-right, down-left, up-left.
  const auto s = static_cast<std::ptrdiff_t>(stride);
  const std::ptrdiff_t steps[8] = {-s, 1, s, -1, 1 - s, s + 1, s - 1, -s - 1};
  const std::uint32_t costs[8] = {10, 10, 10, 10, 14, 14, 14, 14};

  while (!queue.empty()) {
    const auto [d, cell] = queue.top();
    queue.pop();
    if (d > distance[cell]) continue;  // a later, shorter route already reached it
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
      const auto known = distance.find(n);
      if (known == distance.end() || nd < known->second) {
        distance[n] = nd;
        search.predecessor[n] = cell;
        queue.emplace(nd, n);
      }
    }
  }
  return search;
}

std::vector<std::size_t> centreline_route(const CentrelineSearch& search, std::size_t end) {
  std::vector<std::size_t> route = {end};
  for (auto step = search.predecessor.find(end); step != search.predecessor.end();
       step = search.predecessor.find(step->second)) {
    route.push_back(step->second);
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
    points.push_back(
        Point{static_cast<double>(min_x + column) - 0.5, static_cast<double>(min_y + row) - 0.5});
  }
  return points;
}

std::vector<Point> smooth_centreline(const std::vector<Point>& points) {
  const std::size_t n = points.size();
  std::vector<Point> smoothed(n);
  for (std::size_t i = 0; i < n; ++i) {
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
