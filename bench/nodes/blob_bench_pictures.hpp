// The pictures the blob benchmarks share.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace velmor::nodes::blob_analysis {

inline constexpr std::uint32_t kWidth = 2448, kHeight = 2048;

// About 2000 discs of varied size on a dark, slightly noisy background.
inline std::vector<std::uint8_t> discs() {
  std::vector<std::uint8_t> bytes(std::size_t{kWidth} * kHeight);
  std::mt19937 random(3);
  // Background levels run from 0 to 59, well below the discs' 200.
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 60);
  for (std::uint32_t gy = 0; gy < 40; ++gy) {
    for (std::uint32_t gx = 0; gx < 50; ++gx) {
      // Radii run from 6 to 19 and centres lie at least 48 apart, so discs never touch. The
      // outermost centres, (24, 25) and (2376, 2014), keep each disc inside the picture, so the
      // writes below need no bounds check.
      const int cx = static_cast<int>(gx * 48 + 24), cy = static_cast<int>(gy * 51 + 25);
      const int r = 6 + static_cast<int>(random() % 14);
      for (int y = cy - r; y <= cy + r; ++y) {
        for (int x = cx - r; x <= cx + r; ++x) {
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
            bytes[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] = 200;
          }
        }
      }
    }
  }
  return bytes;
}

}  // namespace velmor::nodes::blob_analysis
