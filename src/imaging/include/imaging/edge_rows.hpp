// The row stages of edge-point extraction: grey values of a picture window, box smoothing passes
// over it, and the sub-pixel edge points of one picture row. Every stage works on whole rows,
// reads only the picture and the window and keeps no state, so a caller may hand disjoint rows
// to several threads at once and join their results in row order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "imaging/edge_params.hpp"
#include "value/geometry.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

// One edge point: its place in picture pixels (the centre of pixel (i, j) at (i + 0.5, j + 0.5)),
// the direction of the grey-level gradient from dark towards light in degrees, counter-clockwise
// from the x axis with y pointing up (-180 to 180), and the gradient magnitude in grey levels per
// pixel.
struct EdgePoint {
  double x = 0.0;
  double y = 0.0;
  double direction = 0.0;
  double strength = 0.0;

  friend bool operator==(const EdgePoint&, const EdgePoint&) = default;
};

// What dark and light are read against: nothing, going outward from a centre point, or along a
// direction (a vector in picture pixels, y pointing down).
struct EdgeReference {
  enum class Kind { none, centre, direction };
  Kind kind = Kind::none;
  Point vector;  // the centre point, or the direction

  static EdgeReference from_centre(Point centre) { return {Kind::centre, centre}; }
  static EdgeReference along(Point direction) { return {Kind::direction, direction}; }
};

// Storage for the grey values of a window, made without setting them: the caller fills every
// value (a window's buffers are rewritten whole by each stage).
class WindowValues {
 public:
  WindowValues() = default;
  explicit WindowValues(std::size_t size)
      : data_(std::make_unique_for_overwrite<double[]>(size)), size_(size), capacity_(size) {}
  explicit WindowValues(std::span<const double> values) : WindowValues(values.size()) {
    std::copy(values.begin(), values.end(), data_.get());
  }
  // Moving leaves the source empty.
  WindowValues(WindowValues&& other) noexcept
      : data_(std::move(other.data_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  WindowValues& operator=(WindowValues&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  // Makes the storage hold `size` values when it has room for them, their contents left as
  // they are; false when it has not.
  bool reuse_for(std::size_t size) {
    if (size > capacity_) return false;
    size_ = size;
    return true;
  }
  std::span<double> values() { return {data_.get(), size_}; }
  std::span<const double> values() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<double[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A block of grey values covering the columns cx0 to cx1 and rows cy0 to cy1 (inclusive) of a
// picture of width x height pixels, rows of equal length one after another.
class PictureWindow {
 public:
  // Refuses a window that does not lie inside the picture and values that do not fill it.
  static Result<PictureWindow> create(std::uint32_t picture_width, std::uint32_t picture_height,
                                      std::int64_t cx0, std::int64_t cy0, std::int64_t cx1,
                                      std::int64_t cy1, std::span<const double> values);
  static Result<PictureWindow> create(std::uint32_t picture_width, std::uint32_t picture_height,
                                      std::int64_t cx0, std::int64_t cy0, std::int64_t cx1,
                                      std::int64_t cy1, WindowValues values);

  std::uint32_t picture_width() const { return picture_width_; }
  std::uint32_t picture_height() const { return picture_height_; }
  std::int64_t cx0() const { return cx0_; }
  std::int64_t cy0() const { return cy0_; }
  std::int64_t cx1() const { return cx1_; }
  std::int64_t cy1() const { return cy1_; }
  std::size_t row_length() const { return static_cast<std::size_t>(cx1_ - cx0_ + 1); }
  std::size_t row_count() const { return static_cast<std::size_t>(cy1_ - cy0_ + 1); }
  std::span<const double> values() const { return values_.values(); }
  // Gives the values up, for a caller that reuses their storage.
  WindowValues take_values() && { return std::move(values_); }

  // The values of picture row y, which must lie in cy0 to cy1.
  std::span<const double> row(std::int64_t y) const {
    return values_.values().subspan(static_cast<std::size_t>(y - cy0_) * row_length(),
                                    row_length());
  }

 private:
  PictureWindow(std::uint32_t picture_width, std::uint32_t picture_height, std::int64_t cx0,
                std::int64_t cy0, std::int64_t cx1, std::int64_t cy1, WindowValues values)
      : picture_width_(picture_width),
        picture_height_(picture_height),
        cx0_(cx0),
        cy0_(cy0),
        cx1_(cx1),
        cy1_(cy1),
        values_(std::move(values)) {}

  std::uint32_t picture_width_;
  std::uint32_t picture_height_;
  std::int64_t cx0_, cy0_, cx1_, cy1_;
  WindowValues values_;
};

// The grey values of the pixels cx0 to cx1 of each requested picture row, in the order asked, one
// row after another: a Mono8 byte as it is, an Rgb8 pixel as (299 R + 587 G + 114 B) / 1000 in
// integers. Refuses columns or rows outside the picture.
Result<std::vector<double>> grey_rows(const Frame& frame, std::int64_t cx0, std::int64_t cx1,
                                      std::span<const std::int64_t> rows);
// The same, written into `out`, which must hold exactly the values of the requested rows.
Status grey_rows(const Frame& frame, std::int64_t cx0, std::int64_t cx1,
                 std::span<const std::int64_t> rows, std::span<double> out);

enum class SmoothAxis { along_rows, along_columns };

// One box pass of radius r over the requested picture rows of the window, one smoothed row per
// requested row, one after another. Each value becomes the plain mean of the 2r + 1 values around
// it along the axis, a place beyond the window taken as the nearest end of the window; radius 0
// copies. Refuses rows outside the window.
Result<std::vector<double>> box_smooth_pass(const PictureWindow& window, std::uint32_t radius,
                                            SmoothAxis axis, std::span<const std::int64_t> rows);
// The same, written into `out`, which must hold exactly the values of the requested rows.
Status box_smooth_pass(const PictureWindow& window, std::uint32_t radius, SmoothAxis axis,
                       std::span<const std::int64_t> rows, std::span<double> out);

// The same pass with the plain sums of the 2r + 1 taps, undivided: four passes over whole-number
// grey values stay whole numbers (exact in doubles), to be divided once by (2r + 1)^4.
Status box_sum_pass(const PictureWindow& window, std::uint32_t radius, SmoothAxis axis,
                    std::span<const std::int64_t> rows, std::span<double> out);

// The window's value at picture pixel (x, y), the coordinates clamped first into the picture and
// then into the window.
inline double sample_clamped(const PictureWindow& window, std::int64_t x, std::int64_t y) {
  x = std::clamp<std::int64_t>(x, 0, static_cast<std::int64_t>(window.picture_width()) - 1);
  y = std::clamp<std::int64_t>(y, 0, static_cast<std::int64_t>(window.picture_height()) - 1);
  x = std::clamp(x, window.cx0(), window.cx1());
  y = std::clamp(y, window.cy0(), window.cy1());
  return window.values()[static_cast<std::size_t>(y - window.cy0()) * window.row_length() +
                         static_cast<std::size_t>(x - window.cx0())];
}

// The Sobel gradient magnitude (divided by 8) of the window at a real point in pixel-index
// coordinates (no half-pixel shift), each of its taps sampled bilinearly from the pixels around.
double gradient_magnitude_at(const PictureWindow& smoothed, double x, double y);

// The edge points of picture row y, for the columns max(left, 1) to min(right, width - 2) from
// left to right: pixels at least as strong as the threshold that are strongest along their
// gradient, placed to a fraction of a pixel, inside the region and of the wanted polarity.
std::vector<EdgePoint> edge_points_of_row(const PictureWindow& smoothed, std::int64_t y,
                                          std::int64_t left, std::int64_t right, double threshold,
                                          const Region& region, Polarity polarity,
                                          const EdgeReference& reference);

// The same, appended to `out`, so that a run of rows fills one list.
void edge_points_of_row(const PictureWindow& smoothed, std::int64_t y, std::int64_t left,
                        std::int64_t right, double threshold, const Region& region,
                        Polarity polarity, const EdgeReference& reference,
                        std::vector<EdgePoint>& out);

// The edge points of the picture rows y_first to y_last, row after row, appended to `out`: the
// same as edge_points_of_row for each row in turn, the gradients of neighbouring rows computed
// once for the run.
void edge_points_of_rows(const PictureWindow& smoothed, std::int64_t y_first, std::int64_t y_last,
                         std::int64_t left, std::int64_t right, double threshold,
                         const Region& region, Polarity polarity, const EdgeReference& reference,
                         std::vector<EdgePoint>& out);

}  // namespace velmor::imaging
