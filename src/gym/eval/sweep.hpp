// What the scorers share: the thresholds of a sweep and the orderings of their lists.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/total_order.hpp"

namespace velmor::gym {

// The threshold of sweep row `i`: i × 0.05 in double precision, unrounded (12 gives
// 0.6000000000000001), which is what the scores are compared against.
inline double sweep_threshold(int i) {
  return i * 0.05;
}

// The threshold a sweep row shows: t × 100 rounded to a whole number, halves away from zero,
// divided by 100 (0.6000000000000001 shows as 0.6).
inline double sweep_label(double threshold) {
  return std::round(threshold * 100.0) / 100.0;
}

// Sorts `rows` by `key(row)` in the total order of doubles, highest first; rows of equal keys
// keep their order.
template <class Row, class Key>
void sort_highest_first(std::vector<Row>& rows, Key key) {
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const Row& a, const Row& b) { return total_order_less(key(b), key(a)); });
}

// The same, lowest first.
template <class Row, class Key>
void sort_lowest_first(std::vector<Row>& rows, Key key) {
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const Row& a, const Row& b) { return total_order_less(key(a), key(b)); });
}

}  // namespace velmor::gym
