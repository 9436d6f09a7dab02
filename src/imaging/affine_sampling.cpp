#include "imaging/affine_sampling.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "imaging/warp_kernels.hpp"

namespace velmor::imaging {
namespace {

// The floor of a coordinate within a picture (from -0.5 up to the largest side), without a call
// into the maths library.
std::int64_t floor_in_picture(double value) {
  auto whole = static_cast<std::int64_t>(value);
  if (static_cast<double>(whole) > value) {
    --whole;
  }
  return whole;
}

struct Place {
  double x = 0;
  double y = 0;
};

// The place of cell k, by the expressions of the projective form.
Place place_of(const AffineRow& row, std::uint64_t k) {
  const auto& m = row.map->m;
  const double x = row.base + static_cast<double>(row.first + k) + 0.5;
  const double w = m[2][2];
  return {(m[0][0] * x + m[0][1] * row.y + m[0][2]) / w,
          (m[1][0] * x + m[1][1] * row.y + m[1][2]) / w};
}

// The cells of 0..n for which `holds` is true, when along the row it changes at most once.
template <typename Holds>
CellRange one_way_range(std::uint64_t n, Holds&& holds) {
  const bool first = holds(0);
  const bool last = holds(n - 1);
  if (first == last) {
    return first ? CellRange{0, n} : CellRange{0, 0};
  }
  // holds(lo) == first and holds(hi) == last throughout.
  std::uint64_t lo = 0;
  std::uint64_t hi = n - 1;
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    (holds(mid) == first ? lo : hi) = mid;
  }
  return first ? CellRange{0, hi} : CellRange{hi, n};
}

CellRange overlap(CellRange a, CellRange b) {
  const std::uint64_t begin = std::max(a.begin, b.begin);
  const std::uint64_t end = std::min(a.end, b.end);
  return begin < end ? CellRange{begin, end} : CellRange{0, 0};
}

template <bool kDivide>
void row_levels(const GreySampler& picture, const AffineRow& row, CellRange cells, double* levels,
                LevelBounds& bounds) {
  const auto& m = row.map->m;
  const double w = m[2][2];
  const double ax = m[0][0], cx = m[0][2], ay = m[1][0], cy = m[1][2];
  // The y terms are the same for every cell of the row.
  const double bx = m[0][1] * row.y, by = m[1][1] * row.y;
  for (std::uint64_t k = cells.begin; k < cells.end; ++k) {
    const double x = row.base + static_cast<double>(row.first + k) + 0.5;
    double px = ax * x + bx + cx;
    double py = ay * x + by + cy;
    if constexpr (kDivide) {
      px /= w;
      py /= w;
    }
    const std::int64_t x0 = floor_in_picture(px - 0.5);
    const std::int64_t y0 = floor_in_picture(py - 0.5);
    const double level = picture.blend(x0, y0, px - 0.5 - static_cast<double>(x0),
                                       py - 0.5 - static_cast<double>(y0));
    bounds.lo = std::min(bounds.lo, level);
    bounds.hi = std::max(bounds.hi, level);
    *levels++ = level;
  }
}

}  // namespace

GreySampler::GreySampler(const Frame& picture)
    : data_(picture.pixel_source().data().data()),
      width_(picture.width()),
      height_(picture.height()),
      rgb_(picture.pixel_source().pixel_format() == FrameFormat::Rgb8) {}

double GreySampler::level(std::int64_t x, std::int64_t y) const {
  const auto cx = static_cast<std::size_t>(std::clamp<std::int64_t>(x, 0, width_ - 1));
  const auto cy = static_cast<std::size_t>(std::clamp<std::int64_t>(y, 0, height_ - 1));
  const std::size_t index = cy * width_ + cx;
  if (!rgb_) {
    return data_[index];
  }
  const std::uint8_t* at = data_ + 3 * index;
  // Whole grey levels, the quotient truncated.
  const unsigned grey = (299U * at[0] + 587U * at[1] + 114U * at[2]) / 1000U;
  return grey;
}

double GreySampler::blend_at_edge(std::int64_t x0, std::int64_t y0, double fx, double fy) const {
  return mix(level(x0, y0), level(x0 + 1, y0), level(x0, y0 + 1), level(x0 + 1, y0 + 1), fx, fy);
}

double GreySampler::at(double px, double py) const {
  const std::int64_t x0 = floor_in_picture(px - 0.5);
  const std::int64_t y0 = floor_in_picture(py - 0.5);
  return blend(x0, y0, px - 0.5 - static_cast<double>(x0), py - 0.5 - static_cast<double>(y0));
}

bool affine_map(const Transform& map) {
  const auto& m = map.m;
  for (const auto& row : m) {
    for (const double v : row) {
      if (!std::isfinite(v)) {
        return false;
      }
    }
  }
  return m[2][0] == 0 && m[2][1] == 0 && m[2][2] != 0;
}

std::optional<CellRange> affine_row_in_picture(const AffineRow& row, std::uint64_t n,
                                               std::uint32_t width, std::uint32_t height) {
  if (n == 0) {
    return CellRange{};
  }
  if (!affine_map(*row.map)) {
    return std::nullopt;
  }
  // Every operation of place_of keeps order, so each coordinate moves one way along the row and
  // stays between its values at the ends; finite there, it is finite throughout.
  const Place first = place_of(row, 0);
  const Place last = place_of(row, n - 1);
  if (!std::isfinite(first.x) || !std::isfinite(first.y) || !std::isfinite(last.x) ||
      !std::isfinite(last.y)) {
    return std::nullopt;
  }
  const auto w = static_cast<double>(width);
  const auto h = static_cast<double>(height);
  CellRange cells = one_way_range(n, [&](std::uint64_t k) { return place_of(row, k).x >= 0; });
  cells = overlap(cells, one_way_range(n, [&](std::uint64_t k) { return place_of(row, k).x < w; }));
  cells =
      overlap(cells, one_way_range(n, [&](std::uint64_t k) { return place_of(row, k).y >= 0; }));
  return overlap(cells, one_way_range(n, [&](std::uint64_t k) { return place_of(row, k).y < h; }));
}

LevelBounds affine_row_levels(const GreySampler& picture, const AffineRow& row, CellRange cells,
                              std::span<double> levels) {
  LevelBounds bounds;
  if (cells.end <= cells.begin) {
    return bounds;
  }
  const auto& m = row.map->m;
  // Dividing by 1 changes nothing, so it is left out.
  const bool unit = m[2][2] == 1;
  double* out = levels.data();
  // The vector kernel takes whole groups of eight while the cell numbers add exactly.
  constexpr std::uint64_t kExact = std::uint64_t{1} << 52;
  const WarpKernels* kernels = vector_warp_kernels();
  if (kernels != nullptr && picture.grey_bytes() != nullptr &&
      warp_kernels_fit(picture.width(), picture.height()) && row.first < kExact &&
      cells.end < kExact - row.first) {
    const std::uint64_t groups = (cells.end - cells.begin) / 8 * 8;
    const std::array<double, 9> entries = warp_map_entries(*row.map);
    kernels->affine_levels(picture.grey_bytes(), static_cast<std::int32_t>(picture.width()),
                           static_cast<std::int32_t>(picture.height()), entries.data(),
                           m[0][1] * row.y, m[1][1] * row.y, unit, row.base,
                           static_cast<double>(row.first + cells.begin), groups, out, bounds.lo,
                           bounds.hi);
    cells.begin += groups;
    out += groups;
  }
  if (unit) {
    row_levels<false>(picture, row, cells, out, bounds);
  } else {
    row_levels<true>(picture, row, cells, out, bounds);
  }
  return bounds;
}

}  // namespace velmor::imaging
