#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "geometry/region_geometry.hpp"
#include "nodes/string_reader/region_grid.hpp"

namespace velmor::nodes::string_reader {
namespace {

constexpr const char* kNoPixels = "the region held no pixels of this frame";

struct FrameBox {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();

  void add(double x, double y) {
    min_x = std::min(min_x, x);
    min_y = std::min(min_y, y);
    max_x = std::max(max_x, x);
    max_y = std::max(max_y, y);
  }
  bool finite() const {
    return std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) &&
           std::isfinite(max_y);
  }
};

// The box of the added shapes in the region's own frame; subtracted shapes do not count.
std::optional<FrameBox> own_frame_box(const Region& region) {
  FrameBox box;
  bool added = false;
  for (const auto& [op, shape] : region.shapes) {
    if (op != ShapeOp::Add) {
      continue;
    }
    added = true;
    if (const auto* rect = std::get_if<Rect>(&shape)) {
      const double a = rect->angle * std::numbers::pi / 180.0;
      const double c = std::abs(std::cos(a));
      const double s = std::abs(std::sin(a));
      const double hx = (rect->width * c + rect->height * s) / 2;
      const double hy = (rect->width * s + rect->height * c) / 2;
      box.add(rect->center.x - hx, rect->center.y - hy);
      box.add(rect->center.x + hx, rect->center.y + hy);
    } else if (const auto* polygon = std::get_if<Polygon>(&shape)) {
      for (const Point& p : polygon->points) {
        box.add(p.x, p.y);
      }
    } else if (const auto* ring = std::get_if<RingSector>(&shape)) {
      box.add(ring->center.x - ring->outer_rx, ring->center.y - ring->outer_ry);
      box.add(ring->center.x + ring->outer_rx, ring->center.y + ring->outer_ry);
    }
  }
  if (!added || !box.finite()) {
    return std::nullopt;
  }
  return box;
}

struct Span {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

// The grid columns (or rows) whose centres origin + i + 0.5 fall within lo..hi, widened by a
// cell each side against rounding, within 0..size.
Span window_span(double origin, std::uint64_t size, double lo, double hi) {
  const double first = std::floor(lo - origin - 0.5) - 1;
  const double last = std::ceil(hi - origin - 0.5) + 1;
  const auto size_real = static_cast<double>(size);
  const double a = std::clamp(first, 0.0, size_real);
  const double b = std::clamp(last + 1, 0.0, size_real);
  if (!(b > a)) {
    return {};
  }
  const std::uint64_t start = saturating_count(a);
  return {start, std::min(saturating_count(b), size) - start};
}

// The part of the grid whose cells can land in the picture. Under an affine pose that is the
// part around the picture carried back into the region's frame; under any other pose the whole
// grid is kept.
void choose_window(RegionGrid& grid, const Frame& picture) {
  const auto& m = grid.pose.m;
  const bool affine = m[2][0] == 0 && m[2][1] == 0 && m[2][2] != 0;
  const std::optional<Transform> inverse = affine ? transform_inverse(grid.pose) : std::nullopt;
  if (!inverse) {
    grid.window_width = grid.width;
    grid.window_height = grid.height;
    return;
  }
  FrameBox back;
  const auto w = static_cast<double>(picture.width());
  const auto h = static_cast<double>(picture.height());
  for (const Point corner : {Point{0, 0}, Point{w, 0}, Point{0, h}, Point{w, h}}) {
    const Point p = transform_apply(*inverse, corner);
    back.add(p.x, p.y);
  }
  if (!back.finite()) {
    grid.window_width = grid.width;
    grid.window_height = grid.height;
    return;
  }
  const Span columns = window_span(grid.origin_x, grid.width, back.min_x, back.max_x);
  const Span rows = window_span(grid.origin_y, grid.height, back.min_y, back.max_y);
  if (columns.count == 0 || rows.count == 0) {
    return;
  }
  grid.window_left = columns.first;
  grid.window_width = columns.count;
  grid.window_top = rows.first;
  grid.window_height = rows.count;
}

// Reads grey levels with coordinates clamped into the picture.
class ClampedGrey {
 public:
  explicit ClampedGrey(const Frame& picture)
      : data_(picture.pixel_source().data()),
        width_(picture.width()),
        height_(picture.height()),
        rgb_(picture.pixel_source().pixel_format() == FrameFormat::Rgb8) {}

  double operator()(std::int64_t x, std::int64_t y) const {
    const auto cx = static_cast<std::size_t>(std::clamp<std::int64_t>(x, 0, width_ - 1));
    const auto cy = static_cast<std::size_t>(std::clamp<std::int64_t>(y, 0, height_ - 1));
    const std::size_t index = cy * static_cast<std::size_t>(width_) + cx;
    if (!rgb_) {
      return data_[index];
    }
    const std::size_t at = 3 * index;
    // Whole grey levels, the quotient truncated.
    const unsigned grey = (299U * data_[at] + 587U * data_[at + 1] + 114U * data_[at + 2]) / 1000U;
    return grey;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::int64_t width_;
  std::int64_t height_;
  bool rgb_;
};

// The floor of a coordinate within a picture (from -0.5 up to the largest side), without a call
// into the maths library.
std::int64_t floor_in_picture(double value) {
  auto whole = static_cast<std::int64_t>(value);
  if (static_cast<double>(whole) > value) {
    --whole;
  }
  return whole;
}

}  // namespace

const GridCell* RegionGrid::cell(std::int64_t i, std::int64_t j) const {
  if (i < 0 || j < 0) {
    return nullptr;
  }
  const auto ui = static_cast<std::uint64_t>(i);
  const auto uj = static_cast<std::uint64_t>(j);
  if (ui < window_left || uj < window_top || ui - window_left >= window_width ||
      uj - window_top >= window_height) {
    return nullptr;
  }
  return &cells[(uj - window_top) * window_width + (ui - window_left)];
}

SampleOutcome sample_region(const Frame& picture, const Region& region, double min_contrast) {
  const std::optional<FrameBox> box = own_frame_box(region);
  if (!box) {
    return RegionEnd{ReadStatus::not_found, kNoPixels, std::nullopt};
  }
  RegionGrid grid;
  grid.origin_x = std::floor(box->min_x);
  grid.origin_y = std::floor(box->min_y);
  grid.width = saturating_count(std::max(std::ceil(box->max_x) - grid.origin_x, 0.0));
  grid.height = saturating_count(std::max(std::ceil(box->max_y) - grid.origin_y, 0.0));
  grid.pose = region.pose;
  if (picture.width() > 0 && picture.height() > 0) {
    choose_window(grid, picture);
  }
  grid.cells.resize(grid.window_width * grid.window_height);

  Region unposed = region;
  unposed.pose = Transform::identity();
  const ClampedGrey grey_at(picture);
  const auto& m = grid.pose.m;
  const auto picture_w = static_cast<double>(picture.width());
  const auto picture_h = static_cast<double>(picture.height());
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  bool any_inside = false;
  for (std::uint64_t r = 0; r < grid.window_height; ++r) {
    const double y = grid.origin_y + static_cast<double>(grid.window_top + r) + 0.5;
    for (std::uint64_t c = 0; c < grid.window_width; ++c) {
      const double x = grid.origin_x + static_cast<double>(grid.window_left + c) + 0.5;
      const double w = m[2][0] * x + m[2][1] * y + m[2][2];
      double px = std::numeric_limits<double>::infinity();
      double py = std::numeric_limits<double>::infinity();
      if (std::abs(w) >= 1e-12) {
        px = (m[0][0] * x + m[0][1] * y + m[0][2]) / w;
        py = (m[1][0] * x + m[1][1] * y + m[1][2]) / w;
      }
      if (!(px >= 0 && px < picture_w && py >= 0 && py < picture_h) ||
          !region_contains(unposed, x, y)) {
        continue;
      }
      // The sample point lies in the picture here, so its floor needs no saturation.
      const std::int64_t x0 = floor_in_picture(px - 0.5);
      const std::int64_t y0 = floor_in_picture(py - 0.5);
      const double fx = px - 0.5 - static_cast<double>(x0);
      const double fy = py - 0.5 - static_cast<double>(y0);
      const double grey = fy * (fx * grey_at(x0 + 1, y0 + 1) + (1 - fx) * grey_at(x0, y0 + 1)) +
                          (1 - fy) * (fx * grey_at(x0 + 1, y0) + (1 - fx) * grey_at(x0, y0));
      GridCell& cell = grid.cells[r * grid.window_width + c];
      cell.inside = true;
      cell.grey = grey;
      any_inside = true;
      lo = std::min(lo, grey);
      hi = std::max(hi, grey);
    }
  }
  if (!any_inside) {
    return RegionEnd{ReadStatus::not_found, kNoPixels, std::move(grid)};
  }
  if (min_contrast > hi - lo) {
    std::string reason = "the region spans " + fixed_text(hi - lo, 0) +
                         " grey levels and `read.min_contrast` is " + fixed_text(min_contrast, 0) +
                         ", so there is no print to tell from the paper";
    return RegionEnd{ReadStatus::low_contrast, std::move(reason), std::move(grid)};
  }
  return SampledRegion{std::move(grid), (lo + hi) / 2, (hi - lo) / 4};
}

}  // namespace velmor::nodes::string_reader
