// Sub-pixel edge points of the part of a picture inside a region: the window round the region
// is turned grey, box-smoothed and searched row by row, each stage split over the processors.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "imaging/edge_params.hpp"
#include "imaging/edge_rows.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

// The box radius of a smoothness percentage: smoothness / 100 x 5 rounded half away from zero,
// 0 for a negative or not-a-number value (0 below 10, 3 at the default 50, 5 from 90).
std::uint32_t smoothing_radius(double smoothness);

// The least gradient strength, in grey levels per pixel, that a detail percentage asks for after
// smoothing of that radius: (100 - 0.96 detail) / (4 radius + 3).
double strength_threshold(double detail, std::uint32_t radius);

// The edge points inside the region, ordered by picture row from the top and within a row from
// the left, the same on any number of processors. Only the window round the region's pixel
// bounds, widened by 2r + 4 pixels and cut to the picture, is converted and smoothed; no point is
// found on the picture's outermost rows and columns. A picture under 3 pixels on a side, a region
// without shapes or one off the picture give no points. The parameters must have passed
// EdgeParams::validate. Fails only on an internal fault.
Result<std::vector<EdgePoint>> extract_edge_points(const Frame& picture, const Region& region,
                                                   const EdgeParams& params,
                                                   const EdgeReference& reference);

}  // namespace velmor::imaging
