// The steps of a blob's centre line that stand on their own: the longest route over the thinned
// cells, the route's cells as picture points, and the moving average that smooths them.
//
// The grid is one byte per cell over the blob's bounding box with one empty cell of margin on
// every side; cell index = row x stride + column. The route search numbers the set cells and keeps
// its distances and predecessors in flat lists over those numbers only, never over the whole box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "value/geometry.hpp"

namespace velmor::nodes::blob_analysis {

// What one search from a start cell found.
struct CentrelineSearch {
  std::size_t farthest = 0;        // the set cell farthest from the start (the start when alone)
  std::vector<std::size_t> cells;  // the set cells, by increasing index
  // Per entry of `cells`: the entry it was reached from on its shortest route, or itself for the
  // start and for cells not reached.
  std::vector<std::uint32_t> from;

  // The cell `cell` was reached from; none for the start, a cell not reached or one not set.
  std::optional<std::size_t> predecessor(std::size_t cell) const;
  // How many cells were reached from another one.
  std::size_t reached() const;
};

// A distance no route has reached yet.
inline constexpr std::uint32_t kUnreached = 0xFFFFFFFF;

// The distances a search over `cells` set cells starts from: the start (the entry `start` of the
// cells) at 0, every other cell not yet reached.
std::vector<std::uint32_t> centreline_start_distances(std::size_t cells, std::size_t start);

// Shortest routes from `start` (a set cell) over the set cells, a straight step costing 10 and a
// diagonal one 14. Of several cells at the greatest distance the one with the smallest index is
// the farthest.
CentrelineSearch centreline_farthest(std::span<const std::uint8_t> grid, std::size_t stride,
                                     std::size_t start);

// The cells from `end` back to the search's start, following the predecessors.
std::vector<std::size_t> centreline_route(const CentrelineSearch& search, std::size_t end);

// One point per cell of the route: the centre of the blob pixel the cell holds, the box's
// top-left pixel being (min_x, min_y).
std::vector<Point> centreline_path_points(const std::vector<std::size_t>& route, std::size_t stride,
                                          std::uint32_t min_x, std::uint32_t min_y);

// Each point the mean of the input points i - k .. i + k, k = min(i, n - 1 - i, 3).
std::vector<Point> smooth_centreline(const std::vector<Point>& points);

}  // namespace velmor::nodes::blob_analysis
