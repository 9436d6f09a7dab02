#include "imaging/polar_unwrap.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "base/number_text.hpp"
#include "base/parallel_rows.hpp"
#include "imaging/pixel_pool.hpp"
#include "imaging/row_kernels.hpp"
#include "imaging/sample_level.hpp"
#include "imaging/warp_kernels.hpp"
#include "value/angle_constants.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {
namespace {

// The larger of two sides, a NaN giving way to the other.
double larger(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// Samples strip rows j0 to j1 into `out`; true when a sample point of theirs lies off the
// picture, and then the rows are left part-done. Each point is `pose` applied to its ring place,
// as transform_apply does it, read bilinearly at its place less half a pixel, clamped to the
// picture's pixel centres. A row is worked in passes over all its points, so that the arithmetic
// runs several points at a time; only the reads of the picture go one point at a time.
template <std::uint32_t kChannels>
bool sample_rows(const Frame& picture, const RingSector& ring, const Transform& pose,
                 const std::vector<double>& cos_a, const std::vector<double>& rxs,
                 const std::vector<double>& rys, const std::vector<double>& sin_a, std::size_t j0,
                 std::size_t j1, std::uint8_t* out) {
  const std::size_t n = cos_a.size();
  const double big_w = picture.width(), big_h = picture.height();
  const std::int32_t w = static_cast<std::int32_t>(picture.width());
  const std::int32_t h = static_cast<std::int32_t>(picture.height());
  const std::uint8_t* data = picture.data().data();
  const auto& m = pose.m;
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> px(n), py(n), fx(n), fy(n);
  std::vector<std::int32_t> ix(n), iy(n), q00(n), q10(n), q01(n), q11(n);
  std::vector<std::uint8_t> levels(kChannels == 1 ? 0 : n);
  const RowKernels& kernels = row_kernels();
  for (std::size_t j = j0; j < j1; ++j) {
    std::uint8_t* row = out + j * n * kChannels;
    const double rx = rxs[j], ry = rys[j];
    for (std::size_t k = 0; k < n; ++k) {
      const double x = ring.center.x + rx * cos_a[k], y = ring.center.y - ry * sin_a[k];
      const double d = m[2][0] * x + m[2][1] * y + m[2][2];
      const bool flat = std::abs(d) < 1e-12;
      const double mx = (m[0][0] * x + m[0][1] * y + m[0][2]) / d;
      const double my = (m[1][0] * x + m[1][1] * y + m[1][2]) / d;
      px[k] = flat ? inf : mx;
      py[k] = flat ? inf : my;
    }
    bool off = false;
    for (std::size_t k = 0; k < n; ++k)
      off |= !(px[k] >= 0 && px[k] <= big_w && py[k] >= 0 && py[k] <= big_h);
    if (off) return true;
    for (std::size_t k = 0; k < n; ++k) {
      const double u = std::clamp(px[k] - 0.5, 0.0, big_w - 1);
      const double v = std::clamp(py[k] - 0.5, 0.0, big_h - 1);
      // u and v are not negative, so truncation is their floor.
      ix[k] = static_cast<std::int32_t>(u);
      iy[k] = static_cast<std::int32_t>(v);
      fx[k] = u - static_cast<double>(ix[k]);
      fy[k] = v - static_cast<double>(iy[k]);
    }
    for (std::uint32_t c = 0; c < kChannels; ++c) {
      for (std::size_t k = 0; k < n; ++k) {
        const std::int32_t x0 = ix[k], y0 = iy[k];
        const std::int32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        const std::uint8_t* top = data + std::size_t(y0) * std::size_t(w) * kChannels;
        const std::uint8_t* bottom = data + std::size_t(y1) * std::size_t(w) * kChannels;
        q00[k] = top[std::size_t(x0) * kChannels + c];
        q10[k] = top[std::size_t(x1) * kChannels + c];
        q01[k] = bottom[std::size_t(x0) * kChannels + c];
        q11[k] = bottom[std::size_t(x1) * kChannels + c];
      }
      std::uint8_t* dst = kChannels == 1 ? row : levels.data();
      kernels.bilinear_blend(dst, q00.data(), q10.data(), q01.data(), q11.data(), fx.data(),
                             fy.data(), n);
      if constexpr (kChannels != 1)
        for (std::size_t k = 0; k < n; ++k) row[k * kChannels + c] = levels[k];
    }
  }
  return false;
}

}  // namespace

Result<StripPlan> plan_strip(const Region& region, std::int64_t width, StripDirection direction,
                             OuterEdge outer_edge) {
  if (region.replicate)
    return Error(
        "`region.replicate` is not available to polar_unwrap: a strip is unwrapped from one "
        "ring.");
  if (width < 0 || width > std::int64_t{kMaxPictureSide})
    return Error(fmt::format(
        "width is 0 for the ring's own length, or a number of pixels up to 16384; {} is not",
        width));
  if (region.shapes.size() != 1 || region.shapes[0].first != ShapeOp::Add)
    return Error(fmt::format(
        "the region is {} shapes, and a strip is unwrapped from one ring. Draw a single ring "
        "sector or arc.",
        region.shapes.size()));
  const auto* ring = std::get_if<RingSector>(&region.shapes[0].second);
  if (ring == nullptr) return Error("the region is not a ring: draw a ring sector or an arc");
  const double thickness = larger(ring->outer_rx - ring->inner_rx, ring->outer_ry - ring->inner_ry);
  if (!(thickness >= 1))
    return Error(fmt::format(
        "the ring is {:.1f} px thick, so there is no strip to unwrap: make its inner edge smaller "
        "than its outer edge by a pixel or more",
        thickness));
  const double sweep = std::clamp(ring->sweep, 0.0, 360.0);
  if (!(sweep > 0))
    return Error("the ring sector sweeps 0 degrees: give it a sweep, up to 360 for a full ring");
  double columns = static_cast<double>(width);
  if (width == 0) {
    const double rho =
        ((ring->outer_rx + ring->inner_rx) / 2 + (ring->outer_ry + ring->inner_ry) / 2) / 2;
    columns = std::max(std::round(kPi / 180 * sweep * rho), 1.0);
  }
  if (thickness > kMaxPictureSide || !(columns <= kMaxPictureSide))
    return Error(fmt::format(
        "the strip would be {} x {} px, more than {} each way: draw a smaller ring or set a width",
        number_text(columns), number_text(thickness), kMaxPictureSide));
  StripPlan plan;
  plan.ring = *ring;
  plan.ring.sweep = sweep;
  plan.columns = static_cast<std::uint32_t>(columns);
  plan.rows = static_cast<std::uint32_t>(std::round(thickness));
  plan.direction = direction;
  plan.outer_edge = outer_edge;
  return plan;
}

Result<std::optional<Frame>> unwrap_strip(const Frame& picture, const StripPlan& plan,
                                          const Transform& pose) {
  // A colour picture of a grey plane is unwrapped as that plane, and the strip is one again: each
  // of its equal channels would be sampled the same way.
  if (const Frame* plane = picture.grey_plane(); plane != nullptr && plane != &picture) {
    VELMOR_TRY_ASSIGN(const std::optional<Frame> grey, unwrap_strip(*plane, plan, pose));
    if (!grey) return grey;
    return std::optional<Frame>(Frame::from_grey_as_rgb(*grey));
  }
  const std::size_t n = plan.columns, m = plan.rows;
  const RingSector& ring = plan.ring;
  if (picture.width() == 0 || picture.height() == 0) return std::optional<Frame>();
  // The angle of each column and the radii of each row are worked out once.
  std::vector<double> cos_a(n), sin_a(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double phi = (static_cast<double>(k) + 0.5) / static_cast<double>(n) * ring.sweep;
    const double a = plan.direction == StripDirection::counter_clockwise
                         ? ring.start_angle + phi
                         : (ring.start_angle + ring.sweep) - phi;
    cos_a[k] = std::cos(a * kPi / 180);
    sin_a[k] = std::sin(a * kPi / 180);
  }
  std::vector<double> rxs(m), rys(m);
  for (std::size_t j = 0; j < m; ++j) {
    const double along = (static_cast<double>(j) + 0.5) / static_cast<double>(m);
    const double f = plan.outer_edge == OuterEdge::bottom ? along : 1 - along;
    rxs[j] = ring.inner_rx + f * (ring.outer_rx - ring.inner_rx);
    rys[j] = ring.inner_ry + f * (ring.outer_ry - ring.inner_ry);
  }
  const std::uint32_t channels = picture.channels();
  // Every row is written whole unless a point is off the picture, and then the strip is dropped:
  // the buffer needs no fill.
  PixelVector out = take_pixel_buffer(n * m * channels);
  const WarpKernels* kernels = vector_warp_kernels();
  const bool vector_grey =
      kernels != nullptr && channels == 1 && warp_kernels_fit(picture.width(), picture.height());
  const std::array<double, 9> map = warp_map_entries(pose);
  // Rows of the strip are sampled in bands; a point off the picture anywhere spoils the strip.
  std::atomic<bool> off_picture{false};
  parallel_rows(m, 8, [&](std::size_t j0, std::size_t j1) {
    bool off = false;
    if (vector_grey) {
      off = kernels->polar_rows(picture.data().data(), static_cast<std::int32_t>(picture.width()),
                                static_cast<std::int32_t>(picture.height()), map.data(),
                                ring.center.x, ring.center.y, rxs.data(), rys.data(), j0, j1,
                                cos_a.data(), sin_a.data(), n, out.data());
    } else if (channels == 1)
      off = sample_rows<1>(picture, ring, pose, cos_a, rxs, rys, sin_a, j0, j1, out.data());
    else
      off = sample_rows<3>(picture, ring, pose, cos_a, rxs, rys, sin_a, j0, j1, out.data());
    if (off) off_picture = true;
  });
  if (off_picture) return std::optional<Frame>();
  auto frame = Frame::adopt(plan.columns, plan.rows, picture.pixel_format(), std::move(out));
  if (!frame.ok()) return std::move(frame).error();
  return std::optional<Frame>(std::move(frame).value());
}

}  // namespace velmor::imaging
