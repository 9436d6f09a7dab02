// Walking the whole pixels of a picture whose centres lie in a region, row by row from the top and
// left to right in a row. Rows are worked out as spans of columns, so a walk costs a few exact
// inside tests per row and shape rather than one per pixel, and allocates nothing per pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "value/geometry_region.hpp"

namespace velmor {

// Columns [x0, x1) of one row.
struct PixelSpan {
  std::uint32_t x0 = 0;
  std::uint32_t x1 = 0;

  friend bool operator==(const PixelSpan&, const PixelSpan&) = default;
};

// Works out the spans of the rows of one region over a picture of a given size. The candidate
// ranges are the region's pixel rectangle clipped to the picture. Holds scratch space of its
// own, reused from row to row.
class RegionRowSpans {
 public:
  RegionRowSpans(const Region& region, std::uint32_t width, std::uint32_t height);

  std::uint32_t x0() const { return x0_; }
  std::uint32_t x1() const { return x1_; }
  std::uint32_t y0() const { return y0_; }
  std::uint32_t y1() const { return y1_; }

  // The spans of row y (inside [y0, y1)), ascending and disjoint, into `out` (cleared first).
  // Each pixel of a span has its centre in the region by the rule of region_contains.
  void row(std::uint32_t y, std::vector<PixelSpan>& out);

 private:
  void shape_spans(const RegionShape& shape, double cy, std::vector<PixelSpan>& out);
  void spans_by_breaks(const RegionShape& shape, double cy, std::vector<PixelSpan>& out);
  void polygon_spans(const Polygon& polygon, double cy, std::vector<PixelSpan>& out);

  const Region* region_;
  std::uint32_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
  bool identity_ = true;
  std::optional<Transform> inverse_;
  std::vector<double> breaks_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> zones_;
  std::vector<PixelSpan> shape_, merged_;
};

// Calls fn(y, x0, x1) for every span of every row, top to bottom.
template <typename Fn>
void region_for_each_span(const Region& region, std::uint32_t width, std::uint32_t height,
                          Fn&& fn) {
  RegionRowSpans rows(region, width, height);
  std::vector<PixelSpan> spans;
  for (std::uint32_t y = rows.y0(); y < rows.y1(); ++y) {
    rows.row(y, spans);
    for (const PixelSpan& s : spans) fn(y, s.x0, s.x1);
  }
}

// A walk over the pixels of a region: created with region_pixels, stepped with
// region_pixels_next. The region must outlive the walk and not change while it exists.
class RegionPixels {
 public:
  RegionPixels(const Region& region, std::uint32_t width, std::uint32_t height);

  std::uint32_t x0() const { return rows_.x0(); }
  std::uint32_t x1() const { return rows_.x1(); }
  std::uint32_t y0() const { return rows_.y0(); }
  std::uint32_t y1() const { return rows_.y1(); }

  std::optional<std::pair<std::uint32_t, std::uint32_t>> next();

 private:
  RegionRowSpans rows_;
  std::vector<PixelSpan> spans_;
  std::uint32_t y_;
  std::size_t span_ = 0;
  std::uint32_t x_ = 0;
  bool started_ = false;
  bool done_ = false;
};

RegionPixels region_pixels(const Region& region, std::uint32_t width, std::uint32_t height);

// The next pixel (column, row) in walk order, or none at the end and ever after.
std::optional<std::pair<std::uint32_t, std::uint32_t>> region_pixels_next(RegionPixels& walk);

}  // namespace velmor
