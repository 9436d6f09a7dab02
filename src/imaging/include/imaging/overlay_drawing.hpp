// Drawing on a copy of a picture for people to look at: the picture as RGB bytes, the pixels a
// region covers when the region is measured in another frame, that area's outline and a cross.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "value/geometry_region.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

using OverlayColour = std::uint8_t[3];

// The picture's pixels as RGB triples, row by row: an Rgb8 frame's bytes, a Mono8 frame's grey
// repeated in all three.
std::vector<std::uint8_t> rgb_bytes_of(const Frame& frame);

// 1 for each pixel of a width x height picture whose centre, mapped by `to_region`, lies in the
// region, 0 for the others (and for a centre that maps to infinity).
std::vector<std::uint8_t> region_mask_through(const Region& region, const Transform& to_region,
                                              std::uint32_t width, std::uint32_t height);

// Paints `colour` on each pixel of the mask with a 4-neighbour outside it (or off the picture).
void paint_mask_outline(std::span<std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                        std::span<const std::uint8_t> mask, const OverlayColour& colour);

// Paints a cross of arms `arm` pixels long centred at (x, y); pixels off the picture are skipped.
void paint_cross(std::span<std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                 std::int64_t x, std::int64_t y, int arm, const OverlayColour& colour);

}  // namespace velmor::imaging
