#include "base/total_order.hpp"

#include <algorithm>

namespace velmor {

void sort_numbers_ascending(std::span<double> numbers) {
  std::stable_sort(numbers.begin(), numbers.end(), total_order_less);
}

}  // namespace velmor
