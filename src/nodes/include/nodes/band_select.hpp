// Choosing the edge points that belong to a circle: those in a band round its rim whose gradient
// runs along the radius, outward or inward as the polarity asks, with a bucket grid of the points
// so that one choice looks only at the cells the band can reach.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "nodes/edge_params.hpp"

namespace velmor::nodes {

// The points' indices bucketed over square cells of 16 pixels, from the smallest x and y of the
// points; cell (c, r) is cells[c + r x columns] and holds its indices in ascending order.
struct PointGrid {
  static constexpr double kCell = 16.0;
  double origin_x = 0.0;
  double origin_y = 0.0;
  std::size_t columns = 0;
  std::size_t rows = 0;
  std::vector<std::vector<std::size_t>> cells;
};

// The grid over all the points. Points whose place is not a finite number lie in no cell and are
// left out of the bounds (no band of a finite circle can hold them). Points spread so widely that
// the grid would hold far more cells than points give a grid of no columns, which the selection
// answers by looking at every point.
PointGrid build_point_grid(std::span<const imaging::EdgePoint> points);

// The ascending indices of the points within `band` of the circle's rim (a point exactly at the
// centre never, one exactly `band` off the radius always) whose gradient is within 30 degrees of
// the radius: those pointing outward (dark inside) for dark_to_light, inward for light_to_dark,
// and for either the inward ones when there are more of them, else the outward ones.
std::vector<std::size_t> split_band_by_polarity(std::span<const imaging::EdgePoint> points,
                                                double cx, double cy, double radius, double band,
                                                imaging::Polarity polarity);

// The same selection, testing only the points of the grid's cells that the band can reach. The
// grid must be built over the same points. Gives the same indices as split_band_by_polarity.
std::vector<std::size_t> select_band_points(const PointGrid& grid,
                                            std::span<const imaging::EdgePoint> points, double cx,
                                            double cy, double radius, double band,
                                            imaging::Polarity polarity);

}  // namespace velmor::nodes
