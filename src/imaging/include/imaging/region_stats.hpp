// Brightness statistics of a picture over a region: what the camera commands print for a grab and
// what each exposure trial of a tune judges.
#pragma once

#include <cstdint>
#include <optional>

#include "value/geometry_region.hpp"
#include "value/picture.hpp"

namespace velmor {

struct PictureStats {
  std::uint64_t count = 0;  // pixels whose centre lies in the region
  double mean = 0;
  std::uint8_t min = 0;
  std::uint8_t max = 0;
  double stddev = 0;  // population standard deviation of the grey values
  // Shares of the measurement frame's samples over the same pixels that are 0 and 255; both 0
  // when the measurement frame is not the picture's size.
  double dark = 0;
  double bright = 0;
  // 0.25 x the root mean square Sobel response on a sparse grid; none when no pixel away from
  // the border was sampled.
  std::optional<double> focus;

  friend bool operator==(const PictureStats&, const PictureStats&) = default;
};

// The statistics of `picture` over `region` (a pixel counts when its centre lies inside), with
// the black and white shares read from `measurement`, the 8-bit frame of the same scene. None
// when no pixel lies in the region.
std::optional<PictureStats> region_stats(const Frame& picture, const Frame& measurement,
                                         const Region& region);

}  // namespace velmor
