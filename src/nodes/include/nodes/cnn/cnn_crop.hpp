// What a network is shown of a region: the region laid out as a grid of cells in its own frame,
// each cell's sample carried onto the picture through the region's pose, read into grey or colour
// bands, and at a shrink averaged over blocks of samples. The node and the Gym cut through the
// same functions, so a network sees on the line exactly what it was trained on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/number_text.hpp"
#include "base/result.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"

namespace velmor::nodes {

// The largest grid a crop makes, full resolution included, on either side.
inline constexpr std::uint64_t kMaxCropSide = 16384;

// A region's box in its own frame: min_x <= x < min_x + width, min_y <= y < min_y + height.
struct FrameBox {
  double min_x = 0;
  double min_y = 0;
  std::uint64_t width = 0;  // at least 1
  std::uint64_t height = 0;
};

// (rows, cols) of a grid fixed by the network, or none for the region's own size.
using CellGrid = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

struct NetworkCrop {
  std::vector<std::uint8_t>
      values;                  // band-planar: band k of cell (i, j) at k*rows*cols + i*cols + j
  std::vector<bool> inside;    // per cell, row-major
  std::vector<Point> centres;  // per cell: its centre on the picture
  std::uint64_t cols = 0;
  std::uint64_t rows = 0;
  std::uint64_t bands = 0;
};

// The box of the region's added shapes in its own frame; none without one, with a corner that is
// not finite, or with a side that rounds below 1.
std::optional<FrameBox> region_frame_box(const Region& region);

// Whether the cells of the region that lie in it land on a picture of that size; the refusal
// names the first that does not.
Status cnn_region_cells(const Region& region, const CellGrid& size, std::uint32_t width,
                        std::uint32_t height);

// The crop at full resolution, one sample per cell.
Result<NetworkCrop> crop_region_pixels(const Frame& picture, const Region& region,
                                       const CellGrid& size, std::uint64_t bands);

// The crop as a network at `shrink` sees it: each cell the half-up mean of the inside samples of
// its shrink by shrink block.
Result<NetworkCrop> cnn_crop_to_tensor(const Frame& picture, const Region& region,
                                       const CellGrid& size, std::uint64_t bands,
                                       std::uint64_t shrink);

// a x b, or the largest value when the product does not fit.
std::uint64_t cnn_times(std::uint64_t a, std::uint64_t b);

}  // namespace velmor::nodes
