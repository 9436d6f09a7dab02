// The search for the first free place on the grid, rows outer and columns inner. The search jumps
// instead of walking cell by cell: past a candidate column some place blocks, to that place's
// right edge, and past a row with no free column, to the next row where a taken place ends. Every
// candidate skipped is blocked by the same place, so the answer is the one of the plain walk, in
// a number of steps bounded by the places, however large the screen's rows. Sums are taken in
// 128 bits, where no 64-bit place overflows.
#include <algorithm>
#include <limits>
#include <optional>

#include "screens/view_reader.hpp"
#include "screens/wide_int.hpp"

namespace velmor::screens {

namespace {

constexpr WideInt kLargest = std::numeric_limits<std::int64_t>::max();

bool rows_meet(const GridPlace& place, WideInt row, WideInt h) {
  return row + h > place.row && WideInt{place.row} + place.h > row;
}

// The free column of the row, or none.
std::optional<WideInt> free_column(std::span<const GridPlace> taken, WideInt row, WideInt w,
                                   WideInt h) {
  WideInt col = 0;
  const WideInt last = WideInt{kGridColumns} - w;
  while (col <= last) {
    std::optional<WideInt> past;
    for (const GridPlace& place : taken) {
      if (rows_meet(place, row, h) && col + w > place.col && WideInt{place.col} + place.w > col) {
        past = WideInt{place.col} + place.w;
        break;
      }
    }
    if (!past) return col;
    col = *past;  // greater than col, since the place blocks it
  }
  return std::nullopt;
}

// The smallest row below `row` at which some taken place ends, or none.
std::optional<WideInt> next_place_end(std::span<const GridPlace> taken, WideInt row) {
  std::optional<WideInt> next;
  for (const GridPlace& place : taken) {
    const WideInt end = WideInt{place.row} + place.h;
    if (end > row && (!next || end < *next)) next = end;
  }
  return next;
}

}  // namespace

GridPlace first_free_place(std::span<const GridPlace> taken, std::int64_t w, std::int64_t h,
                           std::int64_t rows) {
  const std::int64_t narrow_w = std::min(w, kGridColumns);
  const std::int64_t narrow_h = std::min(h, rows);
  const GridPlace fallback{.col = 0, .row = 0, .w = narrow_w, .h = narrow_h};
  const WideInt last_row = WideInt{rows} - narrow_h;
  if (taken.empty() || last_row < 0) return fallback;
  WideInt row = 0;
  while (row <= last_row) {
    if (const std::optional<WideInt> col = free_column(taken, row, narrow_w, narrow_h)) {
      // Only a negative size reaches columns or rows past the 64-bit range.
      if (*col > kLargest || row > kLargest) break;
      return GridPlace{.col = static_cast<std::int64_t>(*col),
                       .row = static_cast<std::int64_t>(row),
                       .w = narrow_w,
                       .h = narrow_h};
    }
    const std::optional<WideInt> next = next_place_end(taken, row);
    if (!next) break;
    row = *next;
  }
  return fallback;
}

}  // namespace velmor::screens
