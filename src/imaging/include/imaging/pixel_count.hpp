// Real numbers as whole pixel counts and positions of 32 bits.
#pragma once

#include <cmath>
#include <cstdint>

namespace velmor::imaging {

// Truncated into 0 .. 2^32 - 1: a negative value, zero and NaN give 0, a value at or past the
// top gives 2^32 - 1.
inline std::uint32_t clamp_u32(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(value);
}

// Rounded half away from zero, then clamped as clamp_u32.
inline std::uint32_t round_u32(double value) {
  return clamp_u32(std::round(value));
}

}  // namespace velmor::imaging
