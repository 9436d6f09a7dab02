// Grey levels read between pixel centres, one at a time or a row of places at a time along an
// affine map: the places of a row whose cells fall in the picture are found once for the row, so
// the reads themselves test nothing.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "value/geometry.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

// The grey levels of a Mono8 or Rgb8 frame (the bytes its readers read: the grey plane where
// there is one), an Rgb8 pixel's level being (299 R + 587 G + 114 B) / 1000 truncated. A place
// is read bilinearly between the centres of the four pixels round it, the picture's edge pixels
// standing in for those past its edges. The frame must outlive the sampler.
class GreySampler {
 public:
  explicit GreySampler(const Frame& picture);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // The levels themselves, row after row, when the picture is grey; none for colour.
  const std::uint8_t* grey_bytes() const { return rgb_ ? nullptr : data_; }

  // The level at the place (px, py) of the picture, 0 <= px < width and 0 <= py < height.
  double at(double px, double py) const;

  // The level from the four pixels whose top left is (x0, y0), -1 <= x0 < width and
  // -1 <= y0 < height, weighted by the place's offsets fx, fy from that pixel's centre.
  double blend(std::int64_t x0, std::int64_t y0, double fx, double fy) const {
    if (rgb_ || x0 < 0 || y0 < 0 || x0 + 1 >= width_ || y0 + 1 >= height_) {
      return blend_at_edge(x0, y0, fx, fy);
    }
    const std::uint8_t* at = data_ + static_cast<std::size_t>(y0) * width_ + x0;
    return mix(at[0], at[1], at[width_], at[width_ + 1], fx, fy);
  }

 private:
  static double mix(double q00, double q10, double q01, double q11, double fx, double fy) {
    return fy * (fx * q11 + (1 - fx) * q01) + (1 - fy) * (fx * q10 + (1 - fx) * q00);
  }
  double blend_at_edge(std::int64_t x0, std::int64_t y0, double fx, double fy) const;
  double level(std::int64_t x, std::int64_t y) const;

  const std::uint8_t* data_ = nullptr;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool rgb_ = false;
};

// One row of cells carried into a picture by an affine map: cell k sits at
// (base + (first + k) + 0.5, y), and its place in the picture is
// ((m00 x + m01 y + m02) / m22, (m10 x + m11 y + m12) / m22), the expressions of a projective
// map whose divisor is the constant m22.
struct AffineRow {
  const Transform* map = nullptr;
  double base = 0;
  std::uint64_t first = 0;
  double y = 0;
};

// Whether a map is affine (last row 0, 0, w with w not 0) with finite entries throughout.
bool affine_map(const Transform& map);

// Cells [begin, end) of a row.
struct CellRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// The cells among the row's first n whose places lie in the picture (0 <= x < width,
// 0 <= y < height), found with a few places worked out in full: along a row each coordinate of
// the place moves one way only. None when the row's places are not all finite numbers; each
// must then be tested.
std::optional<CellRange> affine_row_in_picture(const AffineRow& row, std::uint64_t n,
                                               std::uint32_t width, std::uint32_t height);

// The lowest and highest of some levels; of none, +infinity and -infinity.
struct LevelBounds {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
};

// The levels of the row's cells [cells.begin, cells.end), whose places must all lie in the
// picture, into levels[0 ..]; answers the lowest and highest of them.
LevelBounds affine_row_levels(const GreySampler& picture, const AffineRow& row, CellRange cells,
                              std::span<double> levels);

}  // namespace velmor::imaging
