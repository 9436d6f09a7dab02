// Rounding half away from zero worked out exactly, for the tests' own reference loops: the C
// library of the Windows build (MinGW-w64) adds one half and rounds down, which takes the largest
// double below one half up to 1.
#pragma once

#include <cmath>

namespace velmor::test {

inline double exact_round(double x) {
  const double whole = std::trunc(x);
  // The fraction is exact: both share the leading bits of x.
  return std::fabs(x - whole) >= 0.5 ? whole + std::copysign(1.0, x) : whole;
}

}  // namespace velmor::test
