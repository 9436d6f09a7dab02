// Division by a small whole number as a multiply and a shift: x / n == (x * m) >> k for every x
// below 256 n, with m = ceil(2^k / n) and 2^k >= 256 n_max^2 for the largest divisor in use.
//
// Why it is exact: write m n = 2^k + e with 0 <= e < n, and x = q n + s with 0 <= s < n. Then
// x m / 2^k = q + (s + x e / 2^k) / n, and x e < 256 n (n - 1) < 2^k, so the fraction stays
// below (s + 1) / n <= 1 and the floor is q.
#pragma once

#include <cstdint>

namespace velmor::imaging {

// The shift for divisors up to `largest` (at most 2^24): the least k >= 32 with
// 2^k >= 256 largest^2. A shift of at least 32 lets the kernels take the quotient from the upper
// half of the product.
constexpr std::uint32_t exact_division_shift(std::uint64_t largest) {
  std::uint32_t k = 32;
  while (k < 63 && (std::uint64_t{1} << (k - 8)) < largest * largest) ++k;
  return k;
}

// ceil(2^k / n), which must be below 2^32 for the kernels' 32-bit multipliers.
constexpr std::uint64_t exact_division_multiplier(std::uint64_t n, std::uint32_t k) {
  return ((std::uint64_t{1} << k) + n - 1) / n;
}

}  // namespace velmor::imaging
