#include "imaging/image_correct.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/number_text.hpp"
#include "base/parallel_rows.hpp"
#include "imaging/pixel_pool.hpp"
#include "imaging/sample_level.hpp"
#include "imaging/warp_kernels.hpp"
#include "value/angle_constants.hpp"

namespace velmor::imaging {
namespace {

// The floor of x for |x| < 2^51, in doubles only (so that loops of it run several at a time):
// adding and taking away 1.5 x 2^52 rounds to a whole number, and one down mends a round up.
inline double floor_small(double x) {
  constexpr double kShift = 6755399441055744.0;
  const double t = (x + kShift) - kShift;
  return t - (t > x ? 1.0 : 0.0);
}

// Scratch rows for bilinear sampling of one channel, in passes of plain arithmetic the compiler
// can run several pixels at a time, with only the reads of the picture one pixel at a time. The
// arithmetic is that of the one-pixel-at-a-time form, step for step, so the levels are the same.
struct BilinearRow {
  explicit BilinearRow(std::size_t w)
      : x0(w), y0(w), fx(w), fy(w), level(w), q00(w), q10(w), q01(w), q11(w), seen(w) {}

  std::vector<double> x0, y0, fx, fy, level;
  std::vector<std::int32_t> q00, q10, q01, q11;  // the four levels round each place
  std::vector<char> seen;

  // Samples the places (xs, ys), those with a divisor `ds` near 0 unseen, into `row`.
  void sample(const std::uint8_t* data, std::int64_t pw, std::int64_t ph, const double* ds,
              const double* xs, const double* ys, std::size_t w, std::uint8_t* row) {
    const double wide = static_cast<double>(pw), high = static_cast<double>(ph);
    double* __restrict left = x0.data();
    double* __restrict top = y0.data();
    double* __restrict fxs = fx.data();
    double* __restrict fys = fy.data();
    char* __restrict seens = seen.data();
    std::size_t c = 0;
#if defined(__SSE2__)
    // Two places at a time: the same operations, in the same order, on both halves.
    const __m128d shift = _mm_set1_pd(6755399441055744.0), one = _mm_set1_pd(1.0);
    const __m128d sign = _mm_set1_pd(-0.0), tiny = _mm_set1_pd(1e-12), minus_one = _mm_set1_pd(-1);
    const __m128d wide2 = _mm_set1_pd(wide), high2 = _mm_set1_pd(high);
    const auto floor2 = [&](__m128d x) {
      const __m128d t = _mm_sub_pd(_mm_add_pd(x, shift), shift);
      return _mm_sub_pd(t, _mm_and_pd(_mm_cmpgt_pd(t, x), one));
    };
    for (; c + 2 <= w; c += 2) {
      const __m128d x = _mm_loadu_pd(xs + c), y = _mm_loadu_pd(ys + c);
      const __m128d d = _mm_andnot_pd(sign, _mm_loadu_pd(ds + c));
      __m128d ok = _mm_and_pd(_mm_cmpge_pd(d, tiny), _mm_cmpgt_pd(x, minus_one));
      ok = _mm_and_pd(ok, _mm_cmpgt_pd(y, minus_one));
      ok = _mm_and_pd(ok, _mm_and_pd(_mm_cmplt_pd(x, wide2), _mm_cmplt_pd(y, high2)));
      const __m128d px = _mm_and_pd(ok, x), py = _mm_and_pd(ok, y);
      const __m128d fx0 = floor2(px), fy0 = floor2(py);
      _mm_storeu_pd(left + c, fx0);
      _mm_storeu_pd(top + c, fy0);
      _mm_storeu_pd(fxs + c, _mm_sub_pd(px, fx0));
      _mm_storeu_pd(fys + c, _mm_sub_pd(py, fy0));
      const int bits = _mm_movemask_pd(ok);
      seens[c] = static_cast<char>(bits & 1);
      seens[c + 1] = static_cast<char>((bits >> 1) & 1);
    }
#endif
    for (; c < w; ++c) {
      const double x = xs[c], y = ys[c];
      const bool ok = std::abs(ds[c]) >= 1e-12 && x > -1 && y > -1 && x < wide && y < high;
      // Places off the picture are worked as (0, 0) and dropped at the end.
      const double px = ok ? x : 0.0, py = ok ? y : 0.0;
      left[c] = floor_small(px);
      top[c] = floor_small(py);
      fxs[c] = px - left[c];
      fys[c] = py - top[c];
      seens[c] = ok;
    }
    for (std::size_t c = 0; c < w; ++c) {
      const auto x = static_cast<std::int64_t>(left[c]), y = static_cast<std::int64_t>(top[c]);
      if (x >= 0 && y >= 0 && x + 1 < pw && y + 1 < ph) {
        const std::uint8_t* at = data + y * pw + x;
        q00[c] = at[0];
        q10[c] = at[1];
        q01[c] = at[pw];
        q11[c] = at[pw + 1];
      } else {
        // Black off the picture.
        const auto q = [&](std::int64_t qx, std::int64_t qy) -> std::int32_t {
          return (qx < 0 || qy < 0 || qx >= pw || qy >= ph) ? 0 : data[qy * pw + qx];
        };
        q00[c] = q(x, y);
        q10[c] = q(x + 1, y);
        q01[c] = q(x, y + 1);
        q11[c] = q(x + 1, y + 1);
      }
    }
    const std::int32_t* __restrict a00 = q00.data();
    const std::int32_t* __restrict a10 = q10.data();
    const std::int32_t* __restrict a01 = q01.data();
    const std::int32_t* __restrict a11 = q11.data();
    double* __restrict levels = level.data();
    c = 0;
#if defined(__SSE2__)
    const __m128d half = _mm_set1_pd(0.5), top_level = _mm_set1_pd(255.0);
    const auto pair = [](const std::int32_t* p) {
      return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    };
    for (; c + 2 <= w; c += 2) {
      const __m128d a = _mm_loadu_pd(fxs + c), b = _mm_loadu_pd(fys + c);
      const __m128d na = _mm_sub_pd(one, a), nb = _mm_sub_pd(one, b);
      __m128d v = _mm_mul_pd(_mm_mul_pd(pair(a00 + c), na), nb);
      v = _mm_add_pd(v, _mm_mul_pd(_mm_mul_pd(pair(a10 + c), a), nb));
      v = _mm_add_pd(v, _mm_mul_pd(_mm_mul_pd(pair(a01 + c), na), b));
      v = _mm_add_pd(v, _mm_mul_pd(_mm_mul_pd(pair(a11 + c), a), b));
      const __m128d whole = floor2(v);
      const __m128d up = _mm_and_pd(_mm_cmpge_pd(_mm_sub_pd(v, whole), half), one);
      _mm_storeu_pd(levels + c, _mm_min_pd(_mm_add_pd(whole, up), top_level));
    }
#endif
    for (; c < w; ++c) {
      const double a = fxs[c], b = fys[c];
      const double v = static_cast<double>(a00[c]) * (1 - a) * (1 - b) +
                       static_cast<double>(a10[c]) * a * (1 - b) +
                       static_cast<double>(a01[c]) * (1 - a) * b +
                       static_cast<double>(a11[c]) * a * b;
      // round_level: v is 0 or more, so half away from zero is the floor and one up from a half.
      const double whole = floor_small(v);
      const double rounded = whole + (v - whole >= 0.5 ? 1.0 : 0.0);
      levels[c] = std::min(rounded, 255.0);
    }
    for (std::size_t c = 0; c < w; ++c)
      if (seens[c]) row[c] = static_cast<std::uint8_t>(levels[c]);
  }
};

// Output rows r0 to r1 of w pixels, (c, r) read at `to_picture`(c + .5, r + .5) - (.5, .5).
// Along a row the map's numerators and divisor change linearly.
template <std::uint32_t kChannels, Interpolation kInterpolation>
void resample_rows(const Frame& picture, const Transform& to_picture, std::uint32_t w,
                   std::size_t r0, std::size_t r1, std::uint8_t* out) {
  const std::uint8_t* data = picture.data().data();
  const std::int64_t pw = picture.width(), ph = picture.height();
  const auto& m = to_picture.m;
  // The level of channel k at (x, y), black off the picture.
  const auto q = [&](std::int64_t x, std::int64_t y, std::uint32_t k) -> double {
    if (x < 0 || y < 0 || x >= pw || y >= ph) return 0;
    return data[(y * pw + x) * kChannels + k];
  };
  // Each row's sample places first, in a loop of plain arithmetic the compiler can run several
  // pixels at a time; a divisor too near 0 leaves the pixel unseen.
  std::vector<double> ds(w), xs(w), ys(w), centres(w);
  for (std::uint32_t c = 0; c < w; ++c) centres[c] = c + 0.5;
  BilinearRow mono(kChannels == 1 && kInterpolation == Interpolation::bilinear ? w : 0);
  for (std::size_t r = r0; r < r1; ++r) {
    const double yr = static_cast<double>(r) + 0.5;
    // Summed in the order a point is mapped everywhere else ((m00 x + m01 y) + m02), so a
    // sample lands exactly where the picture's own mapping puts it.
    const double nx0 = m[0][1] * yr, ny0 = m[1][1] * yr, d0 = m[2][1] * yr;
    for (std::uint32_t c = 0; c < w; ++c) {
      const double xc = centres[c];
      const double d = (m[2][0] * xc + d0) + m[2][2];
      ds[c] = d;
      xs[c] = ((m[0][0] * xc + nx0) + m[0][2]) / d - 0.5;
      ys[c] = ((m[1][0] * xc + ny0) + m[1][2]) / d - 0.5;
    }
    std::uint8_t* row = out + r * w * kChannels;
    if constexpr (kChannels == 1 && kInterpolation == Interpolation::bilinear) {
      mono.sample(data, pw, ph, ds.data(), xs.data(), ys.data(), w, row);
      continue;
    }
    for (std::uint32_t c = 0; c < w; ++c) {
      if (std::abs(ds[c]) < 1e-12) continue;
      const double x = xs[c], y = ys[c];
      if constexpr (kInterpolation == Interpolation::nearest) {
        // Rounding half away from zero lands on the picture exactly for these; the
        // comparisons also turn away infinities and NaN.
        if (!(x > -0.5 && y > -0.5 && x < pw - 0.5 && y < ph - 0.5)) continue;
        auto ix = static_cast<std::int64_t>(x), iy = static_cast<std::int64_t>(y);
        if (x - static_cast<double>(ix) >= 0.5) ++ix;
        if (y - static_cast<double>(iy) >= 0.5) ++iy;
        const std::uint8_t* from = data + (iy * pw + ix) * kChannels;
        for (std::uint32_t k = 0; k < kChannels; ++k) row[c * kChannels + k] = from[k];
      } else {
        if (!(x > -1 && y > -1 && x < pw && y < ph)) continue;
        // Truncation towards zero, one down for the negatives: the floor.
        auto ix = static_cast<std::int64_t>(x), iy = static_cast<std::int64_t>(y);
        if (x < static_cast<double>(ix)) --ix;
        if (y < static_cast<double>(iy)) --iy;
        const double fx = x - static_cast<double>(ix), fy = y - static_cast<double>(iy);
        const bool inside = ix >= 0 && iy >= 0 && ix + 1 < pw && iy + 1 < ph;
        for (std::uint32_t k = 0; k < kChannels; ++k) {
          double q00, q10, q01, q11;
          if (inside) {
            const std::uint8_t* top = data + (iy * pw + ix) * kChannels + k;
            q00 = top[0];
            q10 = top[kChannels];
            q01 = top[pw * kChannels];
            q11 = top[pw * kChannels + kChannels];
          } else {
            q00 = q(ix, iy, k);
            q10 = q(ix + 1, iy, k);
            q01 = q(ix, iy + 1, k);
            q11 = q(ix + 1, iy + 1, k);
          }
          const double v =
              q00 * (1 - fx) * (1 - fy) + q10 * fx * (1 - fy) + q01 * (1 - fx) * fy + q11 * fx * fy;
          row[c * kChannels + k] = round_level(v);
        }
      }
    }
  }
}

// Resamples w x h output pixels through `to_picture`, by bands of rows.
Result<Frame> resample(const Frame& picture, const Transform& to_picture, std::uint32_t w,
                       std::uint32_t h, Interpolation interpolation) {
  // A colour picture of a grey plane is resampled as that plane, and the result is one again:
  // each of its equal channels would be resampled the same way.
  if (const Frame* plane = picture.grey_plane(); plane != nullptr && plane != &picture) {
    VELMOR_TRY_ASSIGN(const Frame grey, resample(*plane, to_picture, w, h, interpolation));
    return Frame::from_grey_as_rgb(grey);
  }
  const std::uint32_t channels = picture.channels();
  const std::size_t bytes = static_cast<std::size_t>(w) * h * channels;
  const std::int64_t pw = picture.width(), ph = picture.height();
  const WarpKernels* kernels = vector_warp_kernels();
  if (kernels != nullptr && channels == 1 && interpolation == Interpolation::bilinear &&
      warp_kernels_fit(pw, ph)) {
    // The kernel writes every pixel, the unseen ones black, so the buffer needs no fill.
    PixelVector out = take_pixel_buffer(bytes);
    const std::array<double, 9> map = warp_map_entries(to_picture);
    parallel_rows(h, 16, [&](std::size_t r0, std::size_t r1) {
      for (std::size_t r = r0; r < r1; ++r)
        kernels->perspective_row(picture.data().data(), static_cast<std::int32_t>(pw),
                                 static_cast<std::int32_t>(ph), map.data(),
                                 static_cast<double>(r) + 0.5, w, out.data() + r * w);
    });
    return Frame::adopt(w, h, picture.pixel_format(), std::move(out));
  }
  std::vector<std::uint8_t> out(bytes, 0);
  parallel_rows(h, 16, [&](std::size_t r0, std::size_t r1) {
    const bool nearest = interpolation == Interpolation::nearest;
    if (channels == 1) {
      if (nearest)
        resample_rows<1, Interpolation::nearest>(picture, to_picture, w, r0, r1, out.data());
      else
        resample_rows<1, Interpolation::bilinear>(picture, to_picture, w, r0, r1, out.data());
    } else {
      if (nearest)
        resample_rows<3, Interpolation::nearest>(picture, to_picture, w, r0, r1, out.data());
      else
        resample_rows<3, Interpolation::bilinear>(picture, to_picture, w, r0, r1, out.data());
    }
  });
  return Frame::create(w, h, picture.pixel_format(), std::move(out));
}

Transform translation(double x, double y) {
  Transform t;
  t.m[0][2] = x;
  t.m[1][2] = y;
  return t;
}

}  // namespace

Result<Image> unwarp_picture(const Image& picture, const Transform& perspective, double mm_per_px,
                             Interpolation interpolation) {
  const double w = picture.frame.width(), h = picture.frame.height();
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (const Point corner : {Point{0, 0}, Point{w, 0}, Point{0, h}, Point{w, h}}) {
    const Point p = transform_apply(perspective, corner);
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
      return Error(
          "this calibration's perspective sends a corner of the frame to infinity, so there is "
          "no straightened image to make. The target was too oblique for the measurement to mean "
          "anything at the edges of this sensor.");
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  }
  const double out_w = std::ceil(max_x - min_x), out_h = std::ceil(max_y - min_y);
  if (!(out_w >= 1 && out_w <= kMaxPictureSide && out_h >= 1 && out_h <= kMaxPictureSide))
    return Error(fmt::format(
        "straightening this frame would produce a {} x {} image, which is not a picture of "
        "anything. The perspective in the calibration does not describe the camera that took "
        "this frame.",
        number_text(out_w), number_text(out_h)));
  const Transform f = transform_compose(perspective, translation(-min_x, -min_y));
  const auto back = transform_inverse(f);
  if (!back)
    return Error(
        "this calibration's perspective is not invertible, so nothing can be resampled through it");
  auto frame = resample(picture.frame, *back, static_cast<std::uint32_t>(out_w),
                        static_cast<std::uint32_t>(out_h), interpolation);
  if (!frame.ok()) return std::move(frame).error();
  Image out;
  out.frame = std::move(frame).value();
  out.transform = transform_compose(*back, picture.transform);
  out.mm_per_px = mm_per_px;
  out.robot = picture.robot;
  return out;
}

Transform box_map(const Rect& box, const Transform& pose) {
  const double theta = -box.angle * kPi / 180;
  Transform rotate;
  rotate.m = {
      {{std::cos(theta), -std::sin(theta), 0}, {std::sin(theta), std::cos(theta), 0}, {0, 0, 1}}};
  Transform m = transform_compose(translation(-box.width / 2, -box.height / 2), rotate);
  m = transform_compose(m, translation(box.center.x, box.center.y));
  return transform_compose(m, pose);
}

Result<BoxCut> cut_box(const Image& picture, const Rect& box, const Transform& pose,
                       Interpolation interpolation) {
  const Transform m = box_map(box, pose);
  const double cols = std::max(std::round(box.width), 1.0),
               rows = std::max(std::round(box.height), 1.0);
  const double pw = picture.frame.width(), ph = picture.frame.height();
  bool seen = false;
  if (!std::isnan(box.width) && !std::isnan(box.height)) {
    if (!(cols <= kMaxPictureSide && rows <= kMaxPictureSide))
      return Error(fmt::format(
          "the box is {} x {} px, and a straightened picture is at most {} px each way: draw a "
          "smaller box",
          number_text(box.width), number_text(box.height), kMaxPictureSide));
    for (double r = 0; r < rows && !seen; ++r)
      for (double c = 0; c < cols; ++c) {
        const Point p = transform_apply(m, Point{c + 0.5, r + 0.5});
        if (p.x >= 0 && p.x < pw && p.y >= 0 && p.y < ph) {
          seen = true;
          break;
        }
      }
  }
  if (!seen) {
    const Point centre = transform_apply(m, Point{box.width / 2, box.height / 2});
    return BoxOffPicture{fmt::format(
        "the {} x {} window at ({:.1f}, {:.1f}) is entirely off the {} x {} picture, so nothing in "
        "it was seen",
        number_text(box.width), number_text(box.height), centre.x, centre.y, picture.frame.width(),
        picture.frame.height())};
  }
  auto frame = resample(picture.frame, m, static_cast<std::uint32_t>(cols),
                        static_cast<std::uint32_t>(rows), interpolation);
  if (!frame.ok()) return std::move(frame).error();
  Image out;
  out.frame = std::move(frame).value();
  out.transform = transform_compose(m, picture.transform);
  out.mm_per_px = picture.mm_per_px;
  out.robot = picture.robot;
  return BoxCut(std::move(out));
}

}  // namespace velmor::imaging
