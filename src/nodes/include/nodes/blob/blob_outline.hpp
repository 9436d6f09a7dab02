// A blob's outer edge: the walk along its boundary pixels in the label picture, the length of that
// walk as an 8-connected chain, and the convex hull of the corners of the pixels it visited.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "nodes/blob/blob_measure.hpp"
#include "value/geometry.hpp"

namespace velmor::nodes::blob_analysis {

// The label picture a walk reads: width x height labels in rows from the top, 0 for background.
struct LabelPicture {
  std::span<const std::uint32_t> labels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::uint32_t at(std::uint32_t x, std::uint32_t y) const {
    return labels[static_cast<std::size_t>(y) * width + x];
  }
};

// One blob's convex hull of boundary-pixel corners, clockwise as the picture is seen from the
// corner of smallest x (smallest y among those), and its chain-code perimeter in pixels.
struct BlobOutline {
  std::vector<Point> hull;
  double perimeter = 0;
};

// Whether corner `a` comes before corner `b`: by x, then by y, both increasing.
bool hull_point_order(Point a, Point b);

// The convex hull of `corners` (sorted by hull_point_order, duplicates removed) by the monotone
// chain, collinear corners dropped; fewer than three corners are the hull as they are.
std::vector<Point> monotone_chain_hull(const std::vector<Point>& corners);

// Walks the outer boundary of the blob carrying `blob.label` (holes are never walked) and builds
// the hull of the visited pixels' corners. A blob without a pixel in its box gives an empty hull
// and perimeter 0; one pixel gives its unit square and perimeter 4.
BlobOutline trace_blob_outline(const LabelPicture& picture, const BlobAccumulator& blob);

}  // namespace velmor::nodes::blob_analysis
