// Unrolling a ring of the picture into a straight strip: the ring's geometry checked once, and
// the strip resampled with bilinear interpolation for each frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

enum class StripDirection { clockwise, counter_clockwise };
enum class OuterEdge { top, bottom };

// The ring and the strip's size, ready to sample.
struct StripPlan {
  RingSector ring;  // sweep clamped to 0 to 360
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  StripDirection direction = StripDirection::clockwise;
  OuterEdge outer_edge = OuterEdge::top;
};

// Checks a parsed region and the width setting (0 for the ring's own length) in the order users
// meet the problems: replication, width, shape count, ring, thickness, sweep, strip size.
Result<StripPlan> plan_strip(const Region& region, std::int64_t width, StripDirection direction,
                             OuterEdge outer_edge);

// The strip, or none when any sample point lies off the picture. `pose` carries ring
// coordinates into the picture's.
Result<std::optional<Frame>> unwrap_strip(const Frame& picture, const StripPlan& plan,
                                          const Transform& pose);

}  // namespace velmor::imaging
