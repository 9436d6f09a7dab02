// Finding the inner corners of a checkerboard: saddle points of the blurred picture, tested by
// the bright and dark arcs around them, placed to a fraction of a pixel and numbered by column
// and row.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "value/geometry.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

struct BoardCorners {
  std::vector<Point> points;                                  // strongest saddle first
  std::vector<std::pair<std::uint32_t, std::uint32_t>> grid;  // (column, row) per point
  std::uint32_t grid_columns = 0;
  std::uint32_t grid_rows = 0;
  double square_px = 0;  // median distance of a corner to its nearest other corner
};

// The board of `columns` x `rows` inner corners in the picture, or a sentence saying what was
// seen and what to change.
Result<BoardCorners> find_board_corners(const Frame& picture, std::uint32_t columns,
                                        std::uint32_t rows);

// A plane of grey levels as real numbers, row by row; reads outside clamp to the edge.
struct Plane {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<double> values;

  double at(std::int64_t x, std::int64_t y) const {
    x = x < 0 ? 0 : (x >= width ? width - 1 : x);
    y = y < 0 ? 0 : (y >= height ? height - 1 : y);
    return values[static_cast<std::size_t>(y * width + x)];
  }
};

// Separable Gaussian blur, radius ceil(3 sigma), clamped reads.
Plane gaussian_blur(const Plane& plane, double sigma);

struct RingTest {
  bool passes = false;
  double contrast = 0;
};

// 32 samples round the circle: passes with exactly two bright and two dark arcs.
RingTest ring_contrast_test(const Plane& plane, Point centre, double radius);

}  // namespace velmor::imaging
