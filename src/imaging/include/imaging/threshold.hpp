// Thresholds and the contrast stretch of the image chain.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "imaging/gray.hpp"

namespace velmor::imaging {

// The count of each grey level.
std::array<std::uint64_t, 256> grey_histogram(GrayView in);

// Adds to `histogram` the level of each of the `n` pixels whose mask byte is not 0, a level above
// 255 counted at 255.
void count_masked_levels(std::array<std::uint64_t, 256>& histogram, const std::uint8_t* mask,
                         const std::uint32_t* levels, std::size_t n);

// dst[i] = mask[i] & table[levels[i]]: a per-level answer (0 or 1, `table` covering every level
// the pixels hold) kept where the 0/1 mask is set.
template <typename Level>
inline void masked_level_lookup(std::uint8_t* dst, const std::uint8_t* mask, const Level* levels,
                                const std::uint8_t* table, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = mask[i] & table[levels[i]];
}

// 255 for the pixels at or above `level` and 0 for the others; the other way round when `white`
// is false.
Gray binarize(GrayView in, double level, bool white);
// The same written over the picture's own bytes.
void binarize_over(GrayOver picture, double level, bool white);

// Otsu's split of a 256-bin histogram: the level t that ends the lower class where the
// between-class variance w0 w1 (m0 - m1)^2 is strictly largest (the lowest t of equal maxima);
// none when no t has counts on both sides.
std::optional<std::uint32_t> otsu_split(const std::array<std::uint64_t, 256>& histogram);

// Otsu's level of the picture's histogram: the split plus 0.5, and 0.5 when there is none.
double otsu_level(GrayView in);

enum class LevelRange { min_max, std_dev, custom };

// The linear stretch of [low, high] onto 0 to 255, rounded half away from zero and clamped.
// `sigma` is read by std_dev, `low` and `high` by custom.
Gray window_level(GrayView in, LevelRange range, double sigma, double low, double high);
// The same written over the picture's own bytes.
void window_level_over(GrayOver picture, LevelRange range, double sigma, double low, double high);

}  // namespace velmor::imaging
