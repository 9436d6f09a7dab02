// How completely a fitted line or circle is seen: the stretch of a line that its points cover and
// how evenly they fill it, and the share of a circle's rim its points reach.
#pragma once

#include <span>

#include "value/geometry.hpp"

namespace velmor {

struct SegmentExtent {
  Point start;
  Point end;
  double coverage = 0.0;  // 0 to 1

  friend bool operator==(const SegmentExtent&, const SegmentExtent&) = default;
};

// The points' feet on the line through `origin` at `angle` degrees (counter-clockwise from the
// picture's x axis, y up): the segment from the first to the last, and the share of its bins
// (about one per 2 pixels, 8 to 64) that hold a point. Points that are not numbers are passed
// over; no points, one point or points at one place along the line cover nothing.
SegmentExtent segment_extent_along(Point origin, double angle, std::span<const Point> points);

// The share of the rim round `centre` that the points cover: the share of its angular bins
// (about one per 2 pixels of rim at the points' mean distance, 8 to 72) holding a point; 0 for no
// points.
double circle_coverage(Point centre, std::span<const Point> points);

}  // namespace velmor
