// The one ordering of floating-point numbers that every sort of results uses: the IEEE 754
// totalOrder, under which -0 comes before +0, a NaN with the sign bit set before minus infinity
// and one with it clear after plus infinity, and two numbers are equal only when their bits are.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

namespace velmor {

// An integer whose order is the totalOrder of the doubles it comes from: the bits as a signed
// integer, the 63 bits below the sign flipped when the sign bit is set.
constexpr std::int64_t total_order_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// Whether a comes before b in the totalOrder.
constexpr bool total_order_less(double a, double b) {
  return total_order_key(a) < total_order_key(b);
}

// Sorts the numbers ascending in the totalOrder, stably (equal keys are identical numbers).
void sort_numbers_ascending(std::span<double> numbers);

}  // namespace velmor
