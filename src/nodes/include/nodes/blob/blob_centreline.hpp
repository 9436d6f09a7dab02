// A blob's centre line: the blob thinned to a line one pixel wide, the longest route through what
// is left, trimmed of the spurs thinning leaves at its ends, carried out to the blob's edge at
// both ends, smoothed, and thinned out to points about 3 pixels apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "nodes/blob/blob_measure.hpp"
#include "nodes/blob/blob_outline.hpp"

namespace velmor::nodes::blob_analysis {

// The blob's pixels over its bounding box with one empty cell of margin on every side.
struct BlobMask {
  std::vector<std::uint8_t> cells;  // 1 where the pixel carries the blob's label
  std::size_t stride = 0;           // box width + 2
  std::size_t rows = 0;             // box height + 2
  std::uint32_t x0 = 0, y0 = 0;     // the box's top-left pixel
};

BlobMask blob_mask(const LabelPicture& picture, const BlobAccumulator& blob);

// Whether the set cell at `index` may be removed in the first (or else the second) sub-iteration
// of the Zhang-Suen thinning: 2..6 set neighbours, exactly one 0-to-1 change round them, and the
// sub-iteration's own pair of products zero.
bool thinning_deletable(std::span<const std::uint8_t> mask, std::size_t stride, std::size_t index,
                        bool first_subiteration);

// Where the end of the line p0 .. p(m-1), carried onward in its own direction (over its last
// eight steps) in half-pixel steps, leaves the blob; the last point when the direction is zero.
Point centreline_heading(const std::vector<Point>& points, const BlobMask& mask);

// The centre line of the blob carrying `blob.label`, or none when the blob thins to a dot.
std::optional<Centreline> trace_centreline(const LabelPicture& picture,
                                           const BlobAccumulator& blob);

}  // namespace velmor::nodes::blob_analysis
