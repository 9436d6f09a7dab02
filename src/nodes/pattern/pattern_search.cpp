/*
 * Filters, orders and limits the candidate positions of a pyramid search. Candidates are in pixels
 * of one level, while bounds are in full-size pixels relative to the search origin, so
 * block_touches_region widens a level pixel to its full-size block before testing it. The three
 * region filters all rest on that test. The scan worker in the header uses the detail functions
 * and candidate_cap: it drops duplicates, then positions outside the region, and then passes on
 * the cap. The functions keep no state between calls.
 */
#include "nodes/pattern/pattern_search.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "base/total_order.hpp"
#include "geometry/region_geometry.hpp"

namespace velmor::nodes::pattern_match {
namespace {

// The full-size span [lo, hi] that whole pixel `at` of a level of scale 2^level covers; none when
// it does not fit in 64 bits (so it lies outside any bounds that do).
bool level_span(std::int64_t at, unsigned level, std::int64_t& lo, std::int64_t& hi) {
  // Levels up to 61 pass, so the scale is at most 2^61 and the shift stays inside a signed 64-bit
  // value. A deeper level throws instead of counting as a miss.
  if (level >= 62) detail::search_bounds_failure("pyramid level too deep");
  const std::int64_t scale = std::int64_t{1} << level;
  // At level 2, pixel 3 covers 12 to 15 and pixel -1 covers -4 to -1. If the product overflows,
  // the sum is skipped and hi keeps its old value, so callers must not use the span after false.
  return !__builtin_mul_overflow(at, scale, &lo) && !__builtin_add_overflow(lo, scale - 1, &hi);
}

}  // namespace

namespace detail {

void search_bounds_failure(const char* message) {
  throw std::logic_error(message);
}

void drop_position_duplicates(std::vector<imaging::Candidate>& candidates) {
  if (candidates.size() < 2) return;
  // The sort makes equal positions adjacent, which std::unique needs, and being stable it leaves
  // the earliest copy first in its run, the one that is kept. The list ends up in position order.
  // Angles are not compared, so pass the candidates of one angle only.
  sort_position_order(candidates);
  const auto end = std::unique(candidates.begin(), candidates.end(),
                               [](const imaging::Candidate& a, const imaging::Candidate& b) {
                                 return a.x == b.x && a.y == b.y;
                               });
  candidates.erase(end, candidates.end());
}

void drop_outside_region(std::vector<imaging::Candidate>& candidates, unsigned level,
                         const SearchBounds& bounds) {
  std::erase_if(candidates, [&](const imaging::Candidate& c) {
    return !block_touches_region(c.x, c.y, level, bounds);
  });
}

}  // namespace detail

bool block_touches_region(std::int64_t x, std::int64_t y, unsigned level,
                          const SearchBounds& bounds) {
  std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  if (!level_span(x, level, x0, x1) || !level_span(y, level, y0, y1)) return false;
  // Both spans are inclusive, so a block that shares just one edge pixel with the bounds goes on
  // to the pixel walk. That walk can take 4^level region tests, 64 at level 3, which makes this
  // early exit worthwhile.
  if (x1 < bounds.x_lo || x0 > bounds.x_hi || y1 < bounds.y_lo || y0 > bounds.y_hi) return false;
  const auto ox = static_cast<double>(bounds.origin_x);
  const auto oy = static_cast<double>(bounds.origin_y);
  for (std::int64_t row = y0;; ++row) {
    const double py = static_cast<double>(row) + oy + 0.5;
    for (std::int64_t col = x0;; ++col) {
      if (region_contains(*bounds.region, static_cast<double>(col) + ox + 0.5, py)) return true;
      // The end is tested before the increment because x1 may be the largest 64-bit value, where a
      // loop on col <= x1 would overflow.
      if (col == x1) break;
    }
    if (row == y1) break;
  }
  return false;
}

std::vector<imaging::LevelWindow> windows_at_level(std::span<const FullSizeWindow> windows,
                                                   std::int64_t origin_x, std::int64_t origin_y,
                                                   unsigned level) {
  std::vector<imaging::LevelWindow> out;
  out.reserve(windows.size());
  // With origin 2 and level 2, the x range 5 to 11 becomes 3 to 9 and then 0 to 2. The values are
  // pushed as the x pair and then the y pair, unlike the member order of FullSizeWindow.
  for (const FullSizeWindow& w : windows)
    out.push_back({(w.x_lo - origin_x) >> level, (w.x_hi - origin_x) >> level,
                   (w.y_lo - origin_y) >> level, (w.y_hi - origin_y) >> level});
  return out;
}

std::vector<imaging::Candidate> keep_scored_candidates(std::span<const ScoringItem> items,
                                                       std::span<const ScoreAnswer> answers,
                                                       double min_score, unsigned level,
                                                       const SearchBounds& bounds) {
  std::vector<imaging::Candidate> out;
  // Entries of the longer span that have no partner are ignored.
  const std::size_t pairs = std::min(items.size(), answers.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    const ScoringItem& item = items[i];
    const ScoreAnswer& answer = answers[i];
    // Written so that a NaN score (or minimum) fails.
    if (!answer.present || !(answer.score >= min_score)) continue;
    // Tested after the score, since it may walk a whole block.
    if (!block_touches_region(item.x, item.y, level, bounds)) continue;
    out.push_back({item.x, item.y, item.angle_entry, answer.score});
  }
  return out;
}

std::vector<imaging::Candidate> gather_in_region(
    std::span<const std::vector<imaging::Candidate>> lists, unsigned level,
    const SearchBounds& bounds) {
  std::vector<imaging::Candidate> out;
  for (const std::vector<imaging::Candidate>& list : lists)
    for (const imaging::Candidate& c : list)
      if (block_touches_region(c.x, c.y, level, bounds)) out.push_back(c);
  return out;
}

void sort_angle_order(std::span<std::size_t> indices, std::span<const double> angles) {
  std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
    // Each index must be below angles.size(); the subscripts are not checked.
    return total_order_key(angles[a]) < total_order_key(angles[b]);
  });
}

void sort_position_order(std::span<imaging::Candidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const imaging::Candidate& a, const imaging::Candidate& b) {
                     return a.y != b.y ? a.y < b.y : a.x < b.x;
                   });
}

void sort_score_order(std::span<imaging::Candidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const imaging::Candidate& a, const imaging::Candidate& b) {
                     // Swapping the operands gives descending order while ties keep their order;
                     // reversing an ascending sort would flip them.
                     return total_order_key(b.score) < total_order_key(a.score);
                   });
}

std::size_t candidate_cap(std::size_t angles, std::size_t budget, unsigned level) {
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  // A cap past what any list can hold is no cap; saturate rather than wrap.
  if (level >= 64 || budget > (most >> level)) return most;
  const std::size_t shifted = budget << level;
  const std::size_t factor = std::min<std::size_t>(angles, 4);
  // Ten angles, budget 5 and level 3 give 40 * 4 = 160. With no angles the factor is 0, so the
  // check avoids dividing by it and the cap is 0.
  return factor != 0 && shifted > most / factor ? most : shifted * factor;
}

}  // namespace velmor::nodes::pattern_match
