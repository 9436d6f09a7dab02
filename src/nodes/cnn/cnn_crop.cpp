#include "nodes/cnn/cnn_crop.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "base/number_text.hpp"
#include "base/parallel_rows.hpp"
#include "geometry/region_geometry.hpp"
#include "value/angle_constants.hpp"

namespace velmor::nodes {
namespace {

constexpr double kBig = std::numeric_limits<double>::max();

struct Extent {
  double min_x = kBig;
  double min_y = kBig;
  double max_x = -kBig;
  double max_y = -kBig;

  // Widens by another extent; a coordinate that is not a number never replaces one.
  void widen(const Extent& e) {
    if (e.min_x < min_x) min_x = e.min_x;
    if (e.min_y < min_y) min_y = e.min_y;
    if (e.max_x > max_x) max_x = e.max_x;
    if (e.max_y > max_y) max_y = e.max_y;
  }
};

Extent shape_extent(const RegionShape& shape) {
  if (const auto* r = std::get_if<Rect>(&shape)) {
    const double a = r->angle * kRadiansPerDegree;
    const double c = std::abs(std::cos(a));
    const double s = std::abs(std::sin(a));
    const double hx = (r->width * c + r->height * s) / 2;
    const double hy = (r->width * s + r->height * c) / 2;
    return {r->center.x - hx, r->center.y - hy, r->center.x + hx, r->center.y + hy};
  }
  if (const auto* p = std::get_if<Polygon>(&shape)) {
    Extent e;
    for (const Point& q : p->points) e.widen({q.x, q.y, q.x, q.y});
    return e;
  }
  const auto& g = std::get<RingSector>(shape);
  return {g.center.x - g.outer_rx, g.center.y - g.outer_ry, g.center.x + g.outer_rx,
          g.center.y + g.outer_ry};
}

// A real rounded half away from zero to a whole count; none below 1 or not a number.
std::optional<std::uint64_t> whole_side(double side) {
  const double r = std::round(side);
  if (!(r >= 1)) return std::nullopt;
  if (r >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}

// Whether the region holds a picture point: region_contains with the pose's inverse worked out
// once for all the samples of a crop.
bool is_affine(const Transform& t) {
  return t.m[2][0] == 0 && t.m[2][1] == 0 && t.m[2][2] == 1;
}

// transform_apply, without its division where the divisor is exactly 1: for an affine transform
// and a finite point the answer is the same to the bit.
Point carry(const Transform& t, bool affine, Point p) {
  if (affine && std::isfinite(p.x) && std::isfinite(p.y)) {
    const auto& m = t.m;
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2], m[1][0] * p.x + m[1][1] * p.y + m[1][2]};
  }
  return transform_apply(t, p);
}

// A turned rectangle's test takes the cosine and sine of its angle once, not once a sample, with
// the arithmetic of region_shape_contains, so it answers exactly as that does.
class RegionTest {
 public:
  explicit RegionTest(const Region& region) : region_(region) {
    if (!transform_is_identity(region.pose)) {
      posed_ = true;
      inverse_ = transform_inverse(region.pose);
      inverse_affine_ = inverse_ && is_affine(*inverse_);
    }
    for (const auto& shape : region.shapes) {
      const auto* r = std::get_if<Rect>(&shape.second);
      const double t = r != nullptr ? r->angle * kRadiansPerDegree : 0.0;
      turns_.push_back({std::cos(t), std::sin(t)});
    }
  }
  bool contains(Point p) const {
    if (posed_) {
      if (!inverse_) return false;
      p = carry(*inverse_, inverse_affine_, p);
    }
    bool inside = false;
    for (std::size_t i = 0; i < region_.shapes.size(); ++i) {
      const auto& [op, shape] = region_.shapes[i];
      const auto* r = std::get_if<Rect>(&shape);
      const bool in = r != nullptr && r->angle != 0 ? turned_rect_contains(*r, turns_[i], p)
                                                    : region_shape_contains(shape, p.x, p.y);
      if (in) inside = op == ShapeOp::Add;
    }
    return inside;
  }

 private:
  static bool turned_rect_contains(const Rect& r, std::pair<double, double> turn, Point p) {
    const double dx = p.x - r.center.x;
    const double dy = p.y - r.center.y;
    const double u = std::abs(dx * turn.first - dy * turn.second);
    const double v = std::abs(dx * turn.second + dy * turn.first);
    return r.width / 2 >= u && r.height / 2 >= v;
  }

  const Region& region_;
  bool posed_ = false;
  std::optional<Transform> inverse_;
  bool inverse_affine_ = false;
  std::vector<std::pair<double, double>> turns_;  // per shape: cos and sin of a Rect's angle
};

// The picture pixel a point reads, or none when it is off the picture (a point that is not
// finite is off the picture).
std::optional<std::pair<std::uint32_t, std::uint32_t>> pixel_of(Point p, std::uint32_t width,
                                                                std::uint32_t height) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  const double fx = std::floor(p.x);
  const double fy = std::floor(p.y);
  if (fx < 0 || fy < 0 || fx >= width || fy >= height) return std::nullopt;
  return std::make_pair(static_cast<std::uint32_t>(fx), static_cast<std::uint32_t>(fy));
}

Point sample_point(const Region& region, const FrameBox& box, double j, double i) {
  return carry(region.pose, is_affine(region.pose), Point{box.min_x + j, box.min_y + i});
}

// The fewest rows of samples a band of a crop's work holds.
constexpr std::size_t kCropBandRows = 32;

const char* const kNoSize = "the region holds no pixels: it has no width or no height";

// A crop of `rows` by `cols` cells of `bands` zero bytes, its lists ready to be filled.
NetworkCrop empty_crop(std::uint64_t rows, std::uint64_t cols, std::uint64_t bands) {
  NetworkCrop crop;
  crop.rows = rows;
  crop.cols = cols;
  crop.bands = bands;
  crop.values.assign(rows * cols * bands, 0);
  crop.inside.reserve(rows * cols);
  crop.centres.reserve(rows * cols);
  return crop;
}

Status within_crop_limit(std::uint64_t cols, std::uint64_t rows) {
  if (cols <= kMaxCropSide && rows <= kMaxCropSide) return ok();
  return Error("the region is " + std::to_string(cols) + "x" + std::to_string(rows) +
               " px, and this build crops at most 16384 px a side");
}

}  // namespace

std::uint64_t cnn_times(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<std::uint64_t>::max();
  return product;
}

std::optional<FrameBox> region_frame_box(const Region& region) {
  Extent box;
  bool added = false;
  for (const auto& [op, shape] : region.shapes) {
    if (op != ShapeOp::Add) continue;
    added = true;
    box.widen(shape_extent(shape));
  }
  if (!added || !std::isfinite(box.min_x) || !std::isfinite(box.min_y)) return std::nullopt;
  const auto width = whole_side(box.max_x - box.min_x);
  const auto height = whole_side(box.max_y - box.min_y);
  if (!width || !height) return std::nullopt;
  return FrameBox{box.min_x, box.min_y, *width, *height};
}

Status cnn_region_cells(const Region& region, const CellGrid& size, std::uint32_t width,
                        std::uint32_t height) {
  const std::optional<FrameBox> box = region_frame_box(region);
  if (!box) return ok();
  const auto [rows, cols] = size.value_or(std::make_pair(box->height, box->width));
  if (rows == 0 || cols == 0) return ok();
  const Transform& p = region.pose;
  const auto off = [&](std::uint64_t i, std::uint64_t j) {
    return !pixel_of(
        sample_point(region, *box, static_cast<double>(j) + 0.5, static_cast<double>(i) + 0.5),
        width, height);
  };
  if (is_affine(p)) {
    if (!off(0, 0) && !off(0, cols - 1) && !off(rows - 1, 0) && !off(rows - 1, cols - 1)) {
      return ok();
    }
  }
  const RegionTest test(region);
  for (std::uint64_t i = 0; i < rows; ++i) {
    for (std::uint64_t j = 0; j < cols; ++j) {
      const Point at =
          sample_point(region, *box, static_cast<double>(j) + 0.5, static_cast<double>(i) + 0.5);
      if (pixel_of(at, width, height) || !test.contains(at)) continue;
      return Error("the region reaches off the picture: the network's cell (" + std::to_string(j) +
                   ", " + std::to_string(i) + ") lands at (" + fixed_text(at.x, 1) + ", " +
                   fixed_text(at.y, 1) + ") and the picture is " + std::to_string(width) + "x" +
                   std::to_string(height));
    }
  }
  return ok();
}

namespace {

// The samples of a region whose shapes are all rectangles square to the picture, with the
// identity pose: a sample lies in such a rectangle when its column does and its row does, so each
// column and each row is tested once for every shape, with rect_contains's own arithmetic, and a
// sample's point is its column's x and its row's y exactly as sample_point gives them.
class SquareRectSamples {
 public:
  static std::optional<SquareRectSamples> of(const Region& region, const FrameBox& box,
                                             std::uint64_t rows, std::uint64_t cols) {
    if (!transform_is_identity(region.pose)) return std::nullopt;
    for (const auto& shape : region.shapes) {
      const auto* r = std::get_if<Rect>(&shape.second);
      if (r == nullptr || r->angle != 0) return std::nullopt;
    }
    SquareRectSamples samples;
    samples.cols_ = cols;
    samples.rows_ = rows;
    for (std::uint64_t j = 0; j < cols; ++j) {
      samples.xs_.push_back(box.min_x + (static_cast<double>(j) + 0.5));
    }
    for (std::uint64_t i = 0; i < rows; ++i) {
      samples.ys_.push_back(box.min_y + (static_cast<double>(i) + 0.5));
    }
    for (const auto& [op, shape] : region.shapes) {
      const Rect& r = std::get<Rect>(shape);
      samples.adds_.push_back(op == ShapeOp::Add);
      for (const double x : samples.xs_) {
        samples.in_column_.push_back(r.width / 2 >= std::abs(x - r.center.x));
      }
      for (const double y : samples.ys_) {
        samples.in_row_.push_back(r.height / 2 >= std::abs(y - r.center.y));
      }
    }
    return samples;
  }
  Point point(std::uint64_t i, std::uint64_t j) const { return Point{xs_[j], ys_[i]}; }
  bool contains(std::uint64_t i, std::uint64_t j) const {
    bool inside = false;
    for (std::size_t k = 0; k < adds_.size(); ++k) {
      if (in_column_[k * cols_ + j] != 0 && in_row_[k * rows_ + i] != 0) inside = adds_[k];
    }
    return inside;
  }

 private:
  std::uint64_t cols_ = 0;
  std::uint64_t rows_ = 0;
  std::vector<double> xs_;
  std::vector<double> ys_;
  std::vector<bool> adds_;
  std::vector<std::uint8_t> in_column_;  // per shape, per column
  std::vector<std::uint8_t> in_row_;     // per shape, per row
};

// The full-resolution crop; without `centres` when the caller only averages it.
Result<NetworkCrop> full_resolution_crop(const Frame& picture, const Region& region,
                                         const CellGrid& size, std::uint64_t bands,
                                         bool keep_centres) {
  const std::optional<FrameBox> box = region_frame_box(region);
  if (!box) return Error(kNoSize);
  const auto [rows, cols] = size.value_or(std::make_pair(box->height, box->width));
  VELMOR_CHECK(within_crop_limit(cols, rows));
  VELMOR_CHECK(cnn_region_cells(region, size, picture.width(), picture.height()));
  const std::size_t cells = rows * cols;
  NetworkCrop crop = empty_crop(rows, cols, bands);
  const RegionTest test(region);
  const std::optional<SquareRectSamples> square = SquareRectSamples::of(region, *box, rows, cols);
  const std::span<const std::uint8_t> bytes = picture.pixel_source().data();
  const bool rgb = picture.pixel_source().pixel_format() == FrameFormat::Rgb8;
  const std::size_t step = picture.pixel_source().channels();
  // Reads the picture pixel of cell (i, j), whose sample lies at `at`, into the crop's values;
  // whether it lay on the picture (the check above refuses a region that reaches off it; this
  // keeps a read from ever leaving the picture).
  const auto take = [&](std::uint64_t i, std::uint64_t j, Point at) {
    const auto pixel = pixel_of(at, picture.width(), picture.height());
    if (!pixel) return false;
    const std::size_t at_byte =
        (static_cast<std::size_t>(pixel->second) * picture.width() + pixel->first) * step;
    const std::size_t cell = i * cols + j;
    if (bands == 1) {
      crop.values[cell] =
          rgb ? static_cast<std::uint8_t>(
                    (299 * bytes[at_byte] + 587 * bytes[at_byte + 1] + 114 * bytes[at_byte + 2]) /
                    1000)
              : bytes[at_byte];
    } else {
      for (std::uint64_t k = 0; k < bands; ++k) {
        crop.values[k * cells + cell] = bytes[at_byte + (rgb ? k : 0)];
      }
    }
    return true;
  };
  bool any = false;
  if (square && !keep_centres) {
    // Each row of samples is read on its own, so bands of rows go to the pixel threads; the inside
    // flags are gathered as bytes (bits of one word are not written from two threads).
    std::vector<std::uint8_t> flags(cells);
    std::atomic<bool> found = false;
    parallel_rows(rows, kCropBandRows, [&](std::size_t begin, std::size_t end) {
      bool band_found = false;
      for (std::size_t i = begin; i < end; ++i) {
        for (std::uint64_t j = 0; j < cols; ++j) {
          const bool in = square->contains(i, j);
          flags[i * cols + j] = in;
          if (in && take(i, j, square->point(i, j))) band_found = true;
        }
      }
      if (band_found) found = true;
    });
    crop.inside.assign(flags.begin(), flags.end());
    any = found;
  } else {
    for (std::uint64_t i = 0; i < rows; ++i) {
      for (std::uint64_t j = 0; j < cols; ++j) {
        const Point at = square ? square->point(i, j)
                                : sample_point(region, *box, static_cast<double>(j) + 0.5,
                                               static_cast<double>(i) + 0.5);
        const bool in = square ? square->contains(i, j) : test.contains(at);
        crop.inside.push_back(in);
        if (keep_centres) crop.centres.push_back(at);
        if (in && take(i, j, at)) any = true;
      }
    }
  }
  if (!any) return Error("the region holds no pixels: its shapes take away everything they add");
  return crop;
}

}  // namespace

Result<NetworkCrop> crop_region_pixels(const Frame& picture, const Region& region,
                                       const CellGrid& size, std::uint64_t bands) {
  return full_resolution_crop(picture, region, size, bands, true);
}

Result<NetworkCrop> cnn_crop_to_tensor(const Frame& picture, const Region& region,
                                       const CellGrid& size, std::uint64_t bands,
                                       std::uint64_t shrink) {
  if (shrink <= 1) return crop_region_pixels(picture, region, size, bands);
  const std::optional<FrameBox> box = region_frame_box(region);
  if (!box) return Error(kNoSize);
  const auto [rows, cols] =
      size.value_or(std::make_pair(box->height / shrink, box->width / shrink));
  if (rows == 0 || cols == 0) {
    return Error("the region is smaller than one cell of a picture shrunk by " +
                 std::to_string(shrink));
  }
  const std::uint64_t full_rows = cnn_times(rows, shrink);
  const std::uint64_t full_cols = cnn_times(cols, shrink);
  VELMOR_CHECK(within_crop_limit(full_cols, full_rows));
  VELMOR_TRY_ASSIGN(
      NetworkCrop full,
      full_resolution_crop(picture, region, std::make_pair(full_rows, full_cols), bands, false));
  const std::size_t cells = rows * cols;
  const std::size_t full_cells = full_rows * full_cols;
  NetworkCrop crop = empty_crop(rows, cols, bands);
  std::vector<std::uint64_t> sums(bands);
  const double s = static_cast<double>(shrink);
  for (std::uint64_t i = 0; i < rows; ++i) {
    for (std::uint64_t j = 0; j < cols; ++j) {
      std::fill(sums.begin(), sums.end(), 0);
      std::uint64_t n = 0;
      for (std::uint64_t fi = i * shrink; fi < (i + 1) * shrink; ++fi) {
        for (std::uint64_t fj = j * shrink; fj < (j + 1) * shrink; ++fj) {
          const std::size_t at = fi * full_cols + fj;
          if (!full.inside[at]) continue;
          ++n;
          for (std::uint64_t k = 0; k < bands; ++k) sums[k] += full.values[k * full_cells + at];
        }
      }
      const std::size_t cell = i * cols + j;
      if (n > 0) {
        for (std::uint64_t k = 0; k < bands; ++k) {
          crop.values[k * cells + cell] = static_cast<std::uint8_t>((sums[k] + n / 2) / n);
        }
      }
      crop.inside.push_back(n > 0);
      crop.centres.push_back(sample_point(region, *box, (static_cast<double>(j) + 0.5) * s,
                                          (static_cast<double>(i) + 0.5) * s));
    }
  }
  return crop;
}

}  // namespace velmor::nodes
