// Square-window sums by running sums, so that the cost per pixel does not grow with the window:
// the mean blur and the thresholds by neighbourhood.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "imaging/gray.hpp"

namespace velmor::imaging {

// Each pixel becomes the mean of the (2r + 1)-square around it clipped to the picture, taken to
// the nearest level with halves up: (S + n / 2) / n in integers.
Gray box_blur(GrayView in, std::uint32_t radius);
// The same written over the picture's own bytes, holding only a few rows besides.
void box_blur_over(GrayOver picture, std::uint32_t radius);

enum class AdaptiveMode { local_mean, niblack };

// 255 where a pixel is at or above its neighbourhood's level (local mean, or mean plus bias times
// the standard deviation), else 0; reversed when `white` is false. The neighbourhood is the
// (2r + 1)-square clipped to the picture.
Gray adaptive_binarize(GrayView in, std::uint32_t radius, AdaptiveMode mode, double bias,
                       bool white);

}  // namespace velmor::imaging
