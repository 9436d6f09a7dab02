// A resampled grey level back to a byte, without a call into the maths library per pixel.
#pragma once

#include <cstdint>

namespace velmor::imaging {

// std::round of a level that is not negative (half away from zero), clamped to 255. The part
// after the point is exact, so halves are caught exactly.
inline std::uint8_t round_level(double value) {
  if (!(value > 0)) return 0;
  if (value >= 255) return 255;
  const auto whole = static_cast<std::int32_t>(value);
  const double rest = value - static_cast<double>(whole);
  return static_cast<std::uint8_t>(whole + (rest >= 0.5 ? 1 : 0));
}

}  // namespace velmor::imaging
