#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <span>

#include "geometry/region_geometry.hpp"
#include "geometry/region_walk.hpp"
#include "imaging/affine_sampling.hpp"
#include "imaging/map_through.hpp"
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

// The cells of each row of a grid's window whose centres lie in the unposed region, as runs.
// Where a cell's centre is a whole pixel's centre of the region's frame that a walk of rows
// reaches (not left of or above the frame's origin), a row's runs come from the region's own
// spans of pixels; elsewhere each cell is tested.
class WindowCells {
 public:
  WindowCells(const Region& unposed, const RegionGrid& grid) : region_(unposed), grid_(grid) {
    // Cell centres are exactly pixel centres when the frame coordinates stay well inside the
    // range a double holds exactly; a walk of rows covers 0 to 2^32 - 1.
    constexpr double kLow = -4294967296.0;
    constexpr double kHigh = 4294967295.0;
    left_ = grid.origin_x + static_cast<double>(grid.window_left);
    top_ = grid.origin_y + static_cast<double>(grid.window_top);
    const double right = left_ + static_cast<double>(grid.window_width);
    const double bottom = top_ + static_cast<double>(grid.window_height);
    if (grid.origin_x >= kLow && grid.origin_y >= kLow && right <= kHigh && bottom <= kHigh &&
        right > 0 && bottom > 0) {
      spans_.emplace(unposed, static_cast<std::uint32_t>(right),
                     static_cast<std::uint32_t>(bottom));
    }
  }

  // The runs of row r, ascending, into `out`.
  void row(std::uint64_t r, std::vector<imaging::CellRange>& out) {
    out.clear();
    const double y = grid_.origin_y + static_cast<double>(grid_.window_top + r) + 0.5;
    const double pixel_y = top_ + static_cast<double>(r);
    std::uint64_t tested = grid_.window_width;
    if (spans_ && pixel_y >= 0) {
      // Cells left of the frame's origin are tested; the rest come from the spans.
      tested = left_ >= 0 ? 0 : std::min(saturating_count(-left_), grid_.window_width);
    }
    for (std::uint64_t c = 0; c < tested; ++c) {
      const double x = grid_.origin_x + static_cast<double>(grid_.window_left + c) + 0.5;
      if (region_contains(region_, x, y)) {
        add(out, c, c + 1);
      }
    }
    if (tested == grid_.window_width) {
      return;
    }
    const auto py = static_cast<std::uint32_t>(pixel_y);
    if (py < spans_->y0() || py >= spans_->y1()) {
      return;
    }
    spans_->row(py, pixels_);
    for (const PixelSpan& span : pixels_) {
      // Pixel x is cell x - left; cells before `tested` were tested above.
      const double a = std::max(static_cast<double>(span.x0) - left_, static_cast<double>(tested));
      const double b = static_cast<double>(span.x1) - left_;
      if (b > a) {
        add(out, static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b));
      }
    }
  }

 private:
  static void add(std::vector<imaging::CellRange>& out, std::uint64_t a, std::uint64_t b) {
    if (!out.empty() && out.back().end == a) {
      out.back().end = b;
    } else {
      out.push_back({a, b});
    }
  }

  const Region& region_;
  const RegionGrid& grid_;
  double left_ = 0;
  double top_ = 0;
  std::optional<RegionRowSpans> spans_;
  std::vector<PixelSpan> pixels_;
};

// The lowest and highest level sampled so far.
struct LevelRange {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  bool any = false;

  // Takes in a row's levels in four independent runs. Levels are never NaN nor -0, so the
  // lowest and highest do not depend on the order they are met in.
  void take(std::span<const double> levels) {
    std::array<double, 4> low{lo, lo, lo, lo};
    std::array<double, 4> high{hi, hi, hi, hi};
    std::size_t k = 0;
    for (; k + 4 <= levels.size(); k += 4) {
      for (std::size_t j = 0; j < 4; ++j) {
        low[j] = std::min(low[j], levels[k + j]);
        high[j] = std::max(high[j], levels[k + j]);
      }
    }
    for (; k < levels.size(); ++k) {
      low[0] = std::min(low[0], levels[k]);
      high[0] = std::max(high[0], levels[k]);
    }
    lo = std::min(std::min(low[0], low[1]), std::min(low[2], low[3]));
    hi = std::max(std::max(high[0], high[1]), std::max(high[2], high[3]));
    any = any || !levels.empty();
  }

  // Takes in the bounds of a run of levels that is not empty.
  void take(imaging::LevelBounds run) {
    lo = std::min(lo, run.lo);
    hi = std::max(hi, run.hi);
    any = true;
  }
};

// Reads a run of levels as inside cells, so that they are appended to the grid in one pass with
// nothing cleared beforehand.
class InsideCells {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = GridCell;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = GridCell;

  InsideCells() = default;
  explicit InsideCells(const double* level) : level_(level) {}
  GridCell operator*() const { return GridCell{true, *level_}; }
  InsideCells& operator++() {
    ++level_;
    return *this;
  }
  InsideCells operator++(int) {
    InsideCells was = *this;
    ++level_;
    return was;
  }
  bool operator==(const InsideCells&) const = default;

 private:
  const double* level_ = nullptr;
};

// Samples the window's cells row by row: those of a run in the region whose places are in the
// picture take their level and are marked inside. Each cell is written once, in order, so the
// grid is never filled beforehand.
void sample_window(RegionGrid& grid, const Region& unposed, const Frame& picture,
                   LevelRange& range) {
  const imaging::GreySampler levels_of(picture);
  const bool affine = imaging::affine_map(grid.pose);
  WindowCells window(unposed, grid);
  std::vector<imaging::CellRange> runs;
  std::vector<double> levels;
  const auto picture_w = static_cast<double>(picture.width());
  const auto picture_h = static_cast<double>(picture.height());
  std::vector<GridCell>& cells = grid.cells;
  cells.clear();
  cells.reserve(grid.window_width * grid.window_height);
  for (std::uint64_t r = 0; r < grid.window_height; ++r) {
    const std::size_t row_start = cells.size();
    // Cells up to column c of this row that no run reached are outside.
    const auto outside_to = [&](std::uint64_t c) { cells.resize(row_start + c); };
    window.row(r, runs);
    const imaging::AffineRow places{&grid.pose, grid.origin_x, grid.window_left,
                                    grid.origin_y + static_cast<double>(grid.window_top + r) + 0.5};
    const std::optional<imaging::CellRange> in_picture =
        affine && !runs.empty() ? imaging::affine_row_in_picture(places, grid.window_width,
                                                                 picture.width(), picture.height())
                                : std::nullopt;
    for (const imaging::CellRange run : runs) {
      if (in_picture) {
        const imaging::CellRange part{std::max(run.begin, in_picture->begin),
                                      std::min(run.end, in_picture->end)};
        if (part.end <= part.begin) {
          continue;
        }
        levels.resize(part.end - part.begin);
        range.take(imaging::affine_row_levels(levels_of, places, part, levels));
        outside_to(part.begin);
        cells.insert(cells.end(), InsideCells(levels.data()),
                     InsideCells(levels.data() + levels.size()));
        continue;
      }
      for (std::uint64_t c = run.begin; c < run.end; ++c) {
        const double x = grid.origin_x + static_cast<double>(grid.window_left + c) + 0.5;
        const std::optional<Point> p = imaging::map_through(grid.pose, x, places.y);
        if (p && p->x >= 0 && p->x < picture_w && p->y >= 0 && p->y < picture_h) {
          const double grey = levels_of.at(p->x, p->y);
          outside_to(c);
          cells.push_back(GridCell{true, grey});
          range.take({&grey, 1});
        }
      }
    }
    outside_to(grid.window_width);
  }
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

  Region unposed = region;
  unposed.pose = Transform::identity();
  LevelRange range;
  sample_window(grid, unposed, picture, range);
  const double lo = range.lo;
  const double hi = range.hi;
  if (!range.any) {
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
