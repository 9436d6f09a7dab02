// Places on the grid, compared in 128-bit arithmetic: a sum of two 64-bit coordinates never
// overflows there, whatever a hand-written file holds.
#include "screens/view.hpp"
#include "screens/wide_int.hpp"

namespace velmor::screens {

bool places_overlap(const GridPlace& a, const GridPlace& b) {
  return WideInt{b.row} < WideInt{a.row} + a.h && WideInt{b.col} < WideInt{a.col} + a.w &&
         WideInt{a.col} < WideInt{b.col} + b.w && WideInt{a.row} < WideInt{b.row} + b.h;
}

bool place_on_grid(const GridPlace& place, std::int64_t columns, std::int64_t rows) {
  return place.w >= 1 && place.h >= 1 && place.col >= 0 && place.row >= 0 &&
         WideInt{place.col} + place.w <= columns && WideInt{place.row} + place.h <= rows;
}

}  // namespace velmor::screens
