// Connected-component labelling of object masks: blobs numbered in the reading order of their
// first pixels, labels by grey level, the holes of a mask and the blobs that touch an area's edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmor::imaging {

struct Labelling {
  std::vector<std::uint32_t> labels;  // one per pixel; 0 background, 1..count the blobs
  std::uint32_t count = 0;
};

// Connected object pixels as blobs numbered 1, 2, ... in the reading order of their first pixels.
// Connectivity 8 joins corner neighbours, any other value behaves as 4. With `grey` (one value a
// pixel) given, touching pixels join only when their grey levels are equal.
Labelling label_components(std::span<const std::uint8_t> foreground, std::uint32_t width,
                           std::uint32_t height, std::uint32_t connectivity,
                           std::span<const std::uint16_t> grey = {});

// One label per distinct grey level of the object pixels, numbered in ascending grey order.
Labelling label_by_level(std::span<const std::uint8_t> foreground,
                         std::span<const std::uint16_t> grey);

// 1 for every pixel of [first, last) that lies inside, is no object pixel and was not flooded.
std::vector<std::uint8_t> mark_hole_pixels(std::span<const std::uint8_t> inside,
                                           std::span<const std::uint8_t> object,
                                           std::span<const std::uint8_t> flooded, std::size_t first,
                                           std::size_t last);

// The holes of `foreground` within `inside` (everywhere when empty), each its own label in the
// reading order of its first pixel: the patches of background, traced in the neighbourhood
// complementary to the blobs' connectivity, that neither reach the picture's edge nor lie next to
// a pixel outside the area.
Labelling label_holes(std::span<const std::uint8_t> foreground,
                      std::span<const std::uint8_t> inside, std::uint32_t width,
                      std::uint32_t height, std::uint32_t connectivity);

// The holes of `foreground` within `inside`: background enclosed by object pixels in the
// neighbourhood complementary to the blobs' connectivity.
std::vector<std::uint8_t> find_hole_pixels(std::span<const std::uint8_t> foreground,
                                           std::span<const std::uint8_t> inside,
                                           std::uint32_t width, std::uint32_t height,
                                           std::uint32_t connectivity);

// count + 1 flags: flag k set when blob k has a pixel on the picture's edge or a left, right,
// upper or lower neighbour outside the mask. Flag 0 belongs to no blob.
std::vector<bool> border_touch_flags(std::span<const std::uint32_t> labels,
                                     std::span<const std::uint8_t> mask, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t count);

}  // namespace velmor::imaging
