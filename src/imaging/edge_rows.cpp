#include "imaging/edge_rows.hpp"

#include <cmath>
#include <string>

#include "geometry/region_geometry.hpp"
#include "imaging/gray.hpp"

namespace velmor::imaging {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

std::string span_text(std::int64_t a, std::int64_t b) {
  return std::to_string(a) + ".." + std::to_string(b);
}

// A floored coordinate as a pixel index. Anything beyond the picture by more than one pixel reads
// the same clamped samples, so the value is held to that band before it becomes an integer; a
// value that is not a number (whose sample is not a number anyway) reads the first pixel.
std::int64_t floored_index(double floored, std::uint32_t size) {
  if (!(floored >= -1.0)) return floored > 0.0 ? static_cast<std::int64_t>(size) : -1;
  if (floored > static_cast<double>(size)) return static_cast<std::int64_t>(size);
  return static_cast<std::int64_t>(floored);
}

// Whether a point with gradient (gx, gy) at (px, py) turns the wanted way.
bool polarity_holds(Polarity polarity, const EdgeReference& reference, double gx, double gy,
                    double px, double py) {
  if (polarity == Polarity::either) return true;
  double p;
  switch (reference.kind) {
    case EdgeReference::Kind::centre:
      p = gx * (px - reference.vector.x) + gy * (py - reference.vector.y);
      break;
    case EdgeReference::Kind::direction:
      p = gx * reference.vector.x + gy * reference.vector.y;
      break;
    case EdgeReference::Kind::none:
    default:
      // Without a reference the sum of the components decides, a sum of 0 counting as dark to
      // light.
      return polarity == Polarity::dark_to_light ? gx + gy >= 0 : gx + gy < 0;
  }
  return polarity == Polarity::dark_to_light ? p > 0 : p < 0;
}

// The three rows y - 1, y and y + 1 of the window as clamped sampling reads them.
struct RowTriple {
  const double* above;
  const double* middle;
  const double* below;
};

std::int64_t clamped_row(const PictureWindow& w, std::int64_t y) {
  y = std::clamp<std::int64_t>(y, 0, static_cast<std::int64_t>(w.picture_height()) - 1);
  return std::clamp(y, w.cy0(), w.cy1());
}

std::int64_t clamped_column(const PictureWindow& w, std::int64_t x) {
  x = std::clamp<std::int64_t>(x, 0, static_cast<std::int64_t>(w.picture_width()) - 1);
  return std::clamp(x, w.cx0(), w.cx1()) - w.cx0();
}

// The box sums of the columns first to last of a row, each added from its leftmost tap to its
// rightmost and divided once by `divisor` (1 for the plain sums); every tap must lie inside the
// row. The radius is fixed at compile time for the common radii so that the taps unroll and
// neighbouring columns are summed together.
template <int R, bool Mean>
void sum_along_row_fixed(const double* src, double* dst, std::int64_t first, std::int64_t last,
                         double divisor) {
  for (std::int64_t n = first; n <= last; ++n) {
    double sum = 0.0;
    for (int k = -R; k <= R; ++k) sum += src[n + k];
    dst[n] = Mean ? sum / divisor : sum;
  }
}

template <int R>
void sum_along_row_fixed(const double* src, double* dst, std::int64_t first, std::int64_t last,
                         double divisor) {
  if (divisor == 1.0) return sum_along_row_fixed<R, false>(src, dst, first, last, divisor);
  sum_along_row_fixed<R, true>(src, dst, first, last, divisor);
}

void sum_along_row(std::uint32_t radius, const double* src, double* dst, std::int64_t first,
                   std::int64_t last, double divisor) {
  switch (radius) {
    case 1:
      return sum_along_row_fixed<1>(src, dst, first, last, divisor);
    case 2:
      return sum_along_row_fixed<2>(src, dst, first, last, divisor);
    case 3:
      return sum_along_row_fixed<3>(src, dst, first, last, divisor);
    case 4:
      return sum_along_row_fixed<4>(src, dst, first, last, divisor);
    case 5:
      return sum_along_row_fixed<5>(src, dst, first, last, divisor);
    default:
      break;
  }
  const auto r = static_cast<std::int64_t>(radius);
  for (std::int64_t n = first; n <= last; ++n) {
    double sum = 0.0;
    for (std::int64_t k = -r; k <= r; ++k) sum += src[n + k];
    dst[n] = sum / divisor;
  }
}

// The sums, place by place, of the 2r + 1 rows `taps` (top first), each divided once.
template <int R, bool Mean>
void sum_across_rows_fixed(const double* const* taps, double* dst, std::size_t length,
                           double divisor) {
  for (std::size_t i = 0; i < length; ++i) {
    double sum = 0.0;
    for (int k = 0; k <= 2 * R; ++k) sum += taps[k][i];
    dst[i] = Mean ? sum / divisor : sum;
  }
}

template <int R>
void sum_across_rows_fixed(const double* const* taps, double* dst, std::size_t length,
                           double divisor) {
  if (divisor == 1.0) return sum_across_rows_fixed<R, false>(taps, dst, length, divisor);
  sum_across_rows_fixed<R, true>(taps, dst, length, divisor);
}

void sum_across_rows(std::uint32_t radius, const double* const* taps, double* dst,
                     std::size_t length, double divisor) {
  switch (radius) {
    case 1:
      return sum_across_rows_fixed<1>(taps, dst, length, divisor);
    case 2:
      return sum_across_rows_fixed<2>(taps, dst, length, divisor);
    case 3:
      return sum_across_rows_fixed<3>(taps, dst, length, divisor);
    case 4:
      return sum_across_rows_fixed<4>(taps, dst, length, divisor);
    case 5:
      return sum_across_rows_fixed<5>(taps, dst, length, divisor);
    default:
      break;
  }
  for (std::size_t i = 0; i < length; ++i) {
    double sum = 0.0;
    for (std::uint32_t k = 0; k <= 2 * radius; ++k) sum += taps[k][i];
    dst[i] = sum / divisor;
  }
}

}  // namespace

Result<PictureWindow> PictureWindow::create(std::uint32_t picture_width,
                                            std::uint32_t picture_height, std::int64_t cx0,
                                            std::int64_t cy0, std::int64_t cx1, std::int64_t cy1,
                                            std::span<const double> values) {
  return create(picture_width, picture_height, cx0, cy0, cx1, cy1, WindowValues(values));
}

Result<PictureWindow> PictureWindow::create(std::uint32_t picture_width,
                                            std::uint32_t picture_height, std::int64_t cx0,
                                            std::int64_t cy0, std::int64_t cx1, std::int64_t cy1,
                                            WindowValues values) {
  if (picture_width > kMaxPictureSide || picture_height > kMaxPictureSide) {
    return Error("a picture of " + std::to_string(picture_width) + "x" +
                 std::to_string(picture_height) + " is larger than " +
                 std::to_string(kMaxPictureSide) + " pixels on a side");
  }
  if (cx0 < 0 || cy0 < 0 || cx0 > cx1 || cy0 > cy1 ||
      cx1 >= static_cast<std::int64_t>(picture_width) ||
      cy1 >= static_cast<std::int64_t>(picture_height)) {
    return Error("a picture window of columns " + span_text(cx0, cx1) + " and rows " +
                 span_text(cy0, cy1) + " does not lie inside a " + std::to_string(picture_width) +
                 "x" + std::to_string(picture_height) + " picture");
  }
  const auto expected =
      static_cast<std::size_t>(cx1 - cx0 + 1) * static_cast<std::size_t>(cy1 - cy0 + 1);
  if (values.size() != expected) {
    return Error("a picture window of columns " + span_text(cx0, cx1) + " and rows " +
                 span_text(cy0, cy1) + " holds " + std::to_string(expected) + " values, not " +
                 std::to_string(values.size()));
  }
  return PictureWindow(picture_width, picture_height, cx0, cy0, cx1, cy1, std::move(values));
}

Result<std::vector<double>> grey_rows(const Frame& frame, std::int64_t cx0, std::int64_t cx1,
                                      std::span<const std::int64_t> rows) {
  // Columns outside the picture are refused below, before anything of that size is made.
  const bool inside = cx0 >= 0 && cx0 <= cx1 && cx1 < static_cast<std::int64_t>(frame.width());
  std::vector<double> out(inside ? static_cast<std::size_t>(cx1 - cx0 + 1) * rows.size() : 0);
  VELMOR_CHECK(grey_rows(frame, cx0, cx1, rows, out));
  return out;
}

Status grey_rows(const Frame& frame, std::int64_t cx0, std::int64_t cx1,
                 std::span<const std::int64_t> rows, std::span<double> out) {
  const auto width = static_cast<std::int64_t>(frame.width());
  const auto height = static_cast<std::int64_t>(frame.height());
  if (cx0 < 0 || cx0 > cx1 || cx1 >= width) {
    return Error("columns " + span_text(cx0, cx1) + " do not lie inside a picture " +
                 std::to_string(width) + " pixels wide");
  }
  for (std::int64_t y : rows) {
    if (y < 0 || y >= height) {
      return Error("row " + std::to_string(y) + " does not lie inside a picture " +
                   std::to_string(height) + " pixels high");
    }
  }
  const auto length = static_cast<std::size_t>(cx1 - cx0 + 1);
  if (out.size() != length * rows.size()) {
    return Error("grey rows of " + std::to_string(rows.size()) + " rows of " +
                 std::to_string(length) + " columns do not fill " + std::to_string(out.size()) +
                 " values");
  }
  const std::span<const std::uint8_t> data = frame.data();
  const std::size_t channels = frame.channels();
  double* dst = out.data();
  for (std::int64_t y : rows) {
    const std::uint8_t* src =
        data.data() +
        (static_cast<std::size_t>(y) * frame.width() + static_cast<std::size_t>(cx0)) * channels;
    if (channels == 1) {
      for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
    } else {
      for (std::size_t i = 0; i < length; ++i, src += 3)
        dst[i] = imaging::gray_of_rgb(src[0], src[1], src[2]);
    }
    dst += length;
  }
  return ok();
}

Result<std::vector<double>> box_smooth_pass(const PictureWindow& window, std::uint32_t radius,
                                            SmoothAxis axis, std::span<const std::int64_t> rows) {
  std::vector<double> out(window.row_length() * rows.size());
  VELMOR_CHECK(box_smooth_pass(window, radius, axis, rows, out));
  return out;
}

namespace {

// One box pass, each value the sum of its taps divided by `divisor`.
Status box_pass(const PictureWindow& window, std::uint32_t radius, SmoothAxis axis,
                std::span<const std::int64_t> rows, std::span<double> out, double divisor) {
  for (std::int64_t y : rows) {
    if (y < window.cy0() || y > window.cy1()) {
      return Error("row " + std::to_string(y) + " does not lie in the window's rows " +
                   span_text(window.cy0(), window.cy1()));
    }
  }
  const std::size_t length = window.row_length();
  if (out.size() != length * rows.size()) {
    return Error("a smoothing pass over " + std::to_string(rows.size()) + " rows of " +
                 std::to_string(length) + " values does not fill " + std::to_string(out.size()) +
                 " values");
  }
  const auto r = static_cast<std::int64_t>(radius);
  double* dst = out.data();
  if (radius == 0) {
    for (std::int64_t y : rows) {
      const std::span<const double> src = window.row(y);
      std::copy(src.begin(), src.end(), dst);
      dst += length;
    }
    return ok();
  }
  if (axis == SmoothAxis::along_rows) {
    const auto last = static_cast<std::int64_t>(length) - 1;
    // The columns whose taps all lie inside the row, summed a stretch at a time.
    const std::int64_t inner_first = r;
    const std::int64_t inner_last = last - r;
    for (std::int64_t y : rows) {
      const double* src = window.row(y).data();
      if (inner_first <= inner_last) {
        sum_along_row(radius, src, dst, inner_first, inner_last, divisor);
      }
      for (std::int64_t n = 0; n <= last; ++n) {
        if (n == inner_first && inner_first <= inner_last) n = inner_last + 1;
        if (n > last) break;
        // Taps before the first column read the first column, taps after the last the last one:
        // those are counted, the taps inside the row added one by one.
        const std::int64_t lo = n - r;
        const std::int64_t hi = n + r;
        double sum = 0.0;
        if (lo < 0) sum += static_cast<double>(-lo) * src[0];
        const std::int64_t a = std::max<std::int64_t>(lo, 0);
        const std::int64_t b = std::min(hi, last);
        for (std::int64_t k = a; k <= b; ++k) sum += src[k];
        if (hi > last) sum += static_cast<double>(hi - last) * src[last];
        dst[n] = sum / divisor;
      }
      dst += length;
    }
    return ok();
  }
  // Along the columns: the output row is the weighted sum of the window rows the 2r + 1 taps
  // read, the end rows weighted by how many taps fall on or beyond them, added a whole row at a
  // time.
  const std::int64_t top = window.cy0();
  const std::int64_t bottom = window.cy1();
  std::vector<const double*> taps(2 * radius + 1);
  for (std::int64_t y : rows) {
    const std::int64_t lo = y - r;
    const std::int64_t hi = y + r;
    if (lo >= top && hi <= bottom) {
      // Every tap inside the window: the rows summed a stretch at a time.
      for (std::int64_t k = lo; k <= hi; ++k)
        taps[static_cast<std::size_t>(k - lo)] = window.row(k).data();
      sum_across_rows(radius, taps.data(), dst, length, divisor);
      dst += length;
      continue;
    }
    const std::int64_t a = std::max(lo, top);
    const std::int64_t b = std::min(hi, bottom);
    std::fill(dst, dst + length, 0.0);
    for (std::int64_t k = a; k <= b; ++k) {
      double weight = 1.0;
      if (k == top && lo < top) weight += static_cast<double>(top - lo);
      if (k == bottom && hi > bottom) weight += static_cast<double>(hi - bottom);
      const double* src = window.row(k).data();
      if (weight == 1.0) {
        for (std::size_t i = 0; i < length; ++i) dst[i] += src[i];
      } else {
        for (std::size_t i = 0; i < length; ++i) dst[i] += weight * src[i];
      }
    }
    if (divisor != 1.0) {
      for (std::size_t i = 0; i < length; ++i) dst[i] /= divisor;
    }
    dst += length;
  }
  return ok();
}

}  // namespace

Status box_smooth_pass(const PictureWindow& window, std::uint32_t radius, SmoothAxis axis,
                       std::span<const std::int64_t> rows, std::span<double> out) {
  return box_pass(window, radius, axis, rows, out, 2.0 * static_cast<double>(radius) + 1.0);
}

Status box_sum_pass(const PictureWindow& window, std::uint32_t radius, SmoothAxis axis,
                    std::span<const std::int64_t> rows, std::span<double> out) {
  return box_pass(window, radius, axis, rows, out, 1.0);
}

double gradient_magnitude_at(const PictureWindow& smoothed, double x, double y) {
  // The nine taps at (x + i, y + j) share their fractions, so their bilinear samples read one
  // block of 4 x 4 pixels, each clamped into the picture and the window once.
  const double a = std::floor(x);
  const double b = std::floor(y);
  const double fu = x - a;
  const double fv = y - b;
  const std::int64_t i = floored_index(a, smoothed.picture_width());
  const std::int64_t j = floored_index(b, smoothed.picture_height());
  std::int64_t columns[4];
  const double* rows[4];
  // A block inside the window (and so inside the picture) needs no clamping.
  if (i - 1 >= smoothed.cx0() && i + 2 <= smoothed.cx1() && j - 1 >= smoothed.cy0() &&
      j + 2 <= smoothed.cy1()) {
    const double* top = smoothed.row(j - 1).data();
    for (int k = 0; k < 4; ++k) {
      columns[k] = i - 1 + k - smoothed.cx0();
      rows[k] = top + static_cast<std::ptrdiff_t>(k * smoothed.row_length());
    }
  } else {
    for (int k = 0; k < 4; ++k) {
      columns[k] = clamped_column(smoothed, i - 1 + k);
      rows[k] = smoothed.row(clamped_row(smoothed, j - 1 + k)).data();
    }
  }
  double s[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) s[r][c] = rows[r][columns[c]];
  // B[r][c]: the bilinear sample at (x + c - 1, y + r - 1).
  double bl[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      bl[r][c] = s[r][c] * (1 - fu) * (1 - fv) + s[r][c + 1] * fu * (1 - fv) +
                 s[r + 1][c] * (1 - fu) * fv + s[r + 1][c + 1] * fu * fv;
    }
  }
  const double gx =
      (bl[0][2] + 2 * bl[1][2] + bl[2][2] - bl[0][0] - 2 * bl[1][0] - bl[2][0]) * 0.125;
  const double gy =
      (bl[2][0] + 2 * bl[2][1] + bl[2][2] - bl[0][0] - 2 * bl[0][1] - bl[0][2]) * 0.125;
  return std::sqrt(gx * gx + gy * gy);
}

std::vector<EdgePoint> edge_points_of_row(const PictureWindow& smoothed, std::int64_t y,
                                          std::int64_t left, std::int64_t right, double threshold,
                                          const Region& region, Polarity polarity,
                                          const EdgeReference& reference) {
  std::vector<EdgePoint> points;
  edge_points_of_row(smoothed, y, left, right, threshold, region, polarity, reference, points);
  return points;
}

void edge_points_of_row(const PictureWindow& smoothed, std::int64_t y, std::int64_t left,
                        std::int64_t right, double threshold, const Region& region,
                        Polarity polarity, const EdgeReference& reference,
                        std::vector<EdgePoint>& out) {
  edge_points_of_rows(smoothed, y, y, left, right, threshold, region, polarity, reference, out);
}

namespace {

// The Sobel gradient (divided by 8) at the whole pixels of columns p0 to p1 of a few consecutive
// rows, each taps clamped into the picture and the window, kept for the rows near the one being
// searched. Both the Sobel operator and bilinear sampling are linear, so the gradient at a real
// point (the Sobel of bilinear samples) is the bilinear sample of these.
class GradientRows {
 public:
  GradientRows(const PictureWindow& w, std::int64_t p0, std::int64_t p1)
      : w_(w), p0_(p0), length_(static_cast<std::size_t>(p1 - p0 + 1)) {
    for (Slot& slot : slots_) {
      slot.gx.resize(length_);
      slot.gy.resize(length_);
    }
  }

  // Row q, computed when first asked for; only the last four rows asked for are kept.
  const std::pair<const double*, const double*> row(std::int64_t q) {
    Slot& slot = slots_[static_cast<std::size_t>(q & 3)];
    if (!slot.filled || slot.q != q) fill(slot, q);
    return {slot.gx.data() - p0_, slot.gy.data() - p0_};
  }

 private:
  struct Slot {
    bool filled = false;
    std::int64_t q = 0;
    std::vector<double> gx, gy;
  };

  void fill(Slot& slot, std::int64_t q) {
    const RowTriple rows{w_.row(clamped_row(w_, q - 1)).data(), w_.row(clamped_row(w_, q)).data(),
                         w_.row(clamped_row(w_, q + 1)).data()};
    // Columns whose neighbours lie inside the window and the picture need no clamping.
    const std::int64_t inner_first = std::max<std::int64_t>(w_.cx0(), 0) + 1;
    const std::int64_t inner_last =
        std::min<std::int64_t>(w_.cx1(), static_cast<std::int64_t>(w_.picture_width()) - 1) - 1;
    const std::int64_t p1 = p0_ + static_cast<std::int64_t>(length_) - 1;
    const std::int64_t lo = std::max(p0_, inner_first);
    const std::int64_t hi = std::min(p1, inner_last);
    // The columns between, a stretch at a time.
    if (lo <= hi) {
      const std::int64_t shift = w_.cx0();
      const double* above = rows.above - shift;
      const double* middle = rows.middle - shift;
      const double* below = rows.below - shift;
      double* gx = slot.gx.data() - p0_;
      double* gy = slot.gy.data() - p0_;
      for (std::int64_t p = lo; p <= hi; ++p) {
        gx[p] = (above[p + 1] + 2 * middle[p + 1] + below[p + 1] - above[p - 1] -
                 2 * middle[p - 1] - below[p - 1]) *
                0.125;
        gy[p] = (below[p - 1] + 2 * below[p] + below[p + 1] - above[p - 1] - 2 * above[p] -
                 above[p + 1]) *
                0.125;
      }
    }
    for (std::int64_t p = p0_; p <= p1; ++p) {
      if (p == lo && lo <= hi) p = hi + 1;
      if (p > p1) break;
      const std::int64_t west = clamped_column(w_, p - 1);
      const std::int64_t east = clamped_column(w_, p + 1);
      const std::int64_t centre = clamped_column(w_, p);
      const auto k = static_cast<std::size_t>(p - p0_);
      slot.gx[k] = (rows.above[east] + 2 * rows.middle[east] + rows.below[east] - rows.above[west] -
                    2 * rows.middle[west] - rows.below[west]) *
                   0.125;
      slot.gy[k] = (rows.below[west] + 2 * rows.below[centre] + rows.below[east] -
                    rows.above[west] - 2 * rows.above[centre] - rows.above[east]) *
                   0.125;
    }
    slot.q = q;
    slot.filled = true;
  }

  const PictureWindow& w_;
  std::int64_t p0_;
  std::size_t length_;
  Slot slots_[4];
};

// The gradient magnitude at a real point (u, v) within a pixel of (x, y), by bilinear sampling
// of the cached gradients of rows y - 1 to y + 2.
double magnitude_near(GradientRows& g, double u, double v) {
  const double a = std::floor(u);
  const double b = std::floor(v);
  const double fu = u - a;
  const double fv = v - b;
  const auto i = static_cast<std::int64_t>(a);
  const auto j = static_cast<std::int64_t>(b);
  const auto [gx0, gy0] = g.row(j);
  const auto [gx1, gy1] = g.row(j + 1);
  const auto sample = [&](const double* r0, const double* r1) {
    return r0[i] * (1 - fu) * (1 - fv) + r0[i + 1] * fu * (1 - fv) + r1[i] * (1 - fu) * fv +
           r1[i + 1] * fu * fv;
  };
  const double gx = sample(gx0, gx1);
  const double gy = sample(gy0, gy1);
  return std::sqrt(gx * gx + gy * gy);
}

}  // namespace

void edge_points_of_rows(const PictureWindow& smoothed, std::int64_t y_first, std::int64_t y_last,
                         std::int64_t left, std::int64_t right, double threshold,
                         const Region& region, Polarity polarity, const EdgeReference& reference,
                         std::vector<EdgePoint>& out) {
  const std::int64_t first = std::max<std::int64_t>(left, 1);
  const std::int64_t last =
      std::min<std::int64_t>(right, static_cast<std::int64_t>(smoothed.picture_width()) - 2);
  if (first > last || y_first > y_last) return;
  // Thinning samples up to one pixel along the gradient, so it reads the gradients of the
  // columns first - 1 to last + 2 and of the rows y - 1 to y + 2.
  GradientRows gradients(smoothed, first - 1, last + 2);
  // Below the square of the threshold, cut a little, the strength is below the threshold itself.
  const double below = threshold > 0 ? threshold * threshold * (1 - 1e-12) : 0.0;
  for (std::int64_t y = y_first; y <= y_last; ++y) {
    const auto yd = static_cast<double>(y);
    const auto [gxs, gys] = gradients.row(y);
    for (std::int64_t x = first; x <= last; ++x) {
      const double gx = gxs[x];
      const double gy = gys[x];
      const double squared = gx * gx + gy * gy;
      if (squared < below) continue;
      const double s = std::sqrt(squared);
      if (threshold > s) continue;
      // A flat pixel has no gradient direction to thin along or place by, so it is no edge (this
      // only matters for a threshold of 0 or below).
      if (s == 0.0) continue;
      const double ux = gx / s;
      const double uy = gy / s;
      const auto xd = static_cast<double>(x);
      // A gradient that is not a number has no direction: sampled the general way.
      const bool usable = std::isfinite(ux) && std::isfinite(uy);
      const double a = usable ? magnitude_near(gradients, xd - ux, yd - uy)
                              : gradient_magnitude_at(smoothed, xd - ux, yd - uy);
      if (s < a) continue;
      const double b = usable ? magnitude_near(gradients, xd + ux, yd + uy)
                              : gradient_magnitude_at(smoothed, xd + ux, yd + uy);
      if (s < b) continue;
      const double d = a - 2 * s + b;
      const double t = std::abs(d) > 1e-9 ? std::clamp(0.5 * (a - b) / d, -0.5, 0.5) : 0.0;
      const double px = xd + 0.5 + t * ux;
      const double py = yd + 0.5 + t * uy;
      if (!region_contains(region, px, py)) continue;
      if (!polarity_holds(polarity, reference, gx, gy, px, py)) continue;
      out.push_back(EdgePoint{px, py, std::atan2(-gy, gx) * kDegreesPerRadian, s});
    }
  }
}

}  // namespace velmor::imaging
