// Thresholds and the contrast stretch of the image chain.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "imaging/gray.hpp"

namespace velmor::imaging {

// The count of each grey level.
std::array<std::uint64_t, 256> grey_histogram(GrayView in);

// 255 for the pixels at or above `level` and 0 for the others; the other way round when `white`
// is false.
Gray binarize(GrayView in, double level, bool white);

// Otsu's level from the 256-bin histogram: the best t plus 0.5, the lowest t winning a tie, and
// 0.5 when no t has pixels on both sides.
double otsu_level(GrayView in);

enum class LevelRange { min_max, std_dev, custom };

// The linear stretch of [low, high] onto 0 to 255, rounded half away from zero and clamped.
// `sigma` is read by std_dev, `low` and `high` by custom.
Gray window_level(GrayView in, LevelRange range, double sigma, double low, double high);

}  // namespace velmor::imaging
