/*
 * Makes straightened pictures by resampling a frame through a projective transform. unwarp_picture
 * lays out a whole frame under a calibration's perspective, and cut_box cuts out a rotated box;
 * both give resample a map from output back to source, so that the output has no holes between
 * sampled pixels. transform_compose(a, b) applies a first and then b. Each result's transform
 * chains that backward map with the source's own, so output positions still lead where the
 * source's positions led.
 */
#include "nodes/imaging/image_correct.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/number_text.hpp"

namespace velmor::imaging {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Resamples w x h output pixels, (c, r) read at `to_picture`(c + .5, r + .5) - (.5, .5).
Result<Frame> resample(const Frame& picture, const Transform& to_picture, std::uint32_t w,
                       std::uint32_t h, Interpolation interpolation) {
  const std::uint32_t channels = picture.channels();
  const auto data = picture.data();
  const std::int64_t pw = picture.width(), ph = picture.height();
  // Output pixels that the loops skip, having no source position, keep this 0.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * channels, 0);
  const auto& m = to_picture.m;
  const auto q = [&](std::int64_t x, std::int64_t y, std::uint32_t c) -> double {
    if (x < 0 || y < 0 || x >= pw || y >= ph) return 0;
    return data[static_cast<std::size_t>((y * pw + x) * channels + c)];
  };
  for (std::uint32_t r = 0; r < h; ++r) {
    const double yr = r + 0.5;
    // Along a row the map's numerators and divisor change linearly.
    const double nx0 = m[0][1] * yr + m[0][2], ny0 = m[1][1] * yr + m[1][2],
                 d0 = m[2][1] * yr + m[2][2];
    std::uint8_t* row = out.data() + static_cast<std::size_t>(r) * w * channels;
    for (std::uint32_t c = 0; c < w; ++c) {
      const double xc = c + 0.5;
      const double d = m[2][0] * xc + d0;
      if (std::abs(d) < 1e-12) continue;
      const double x = (m[0][0] * xc + nx0) / d - 0.5;
      const double y = (m[1][0] * xc + ny0) / d - 0.5;
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      if (interpolation == Interpolation::nearest) {
        // The range is checked before the cast to an integer. A position of -0.4 rounds to -0 and
        // passes; -0.5 rounds away from zero to -1 and is skipped.
        const double rx = std::round(x), ry = std::round(y);
        if (rx < 0 || ry < 0 || rx >= pw || ry >= ph) continue;
        const auto ix = static_cast<std::int64_t>(rx), iy = static_cast<std::int64_t>(ry);
        for (std::uint32_t k = 0; k < channels; ++k)
          row[c * channels + k] = data[static_cast<std::size_t>((iy * pw + ix) * channels + k)];
        continue;
      }
      // Positions less than one pixel outside still count, and q gives 0 out there, so the border
      // fades: x = -0.25 reads column 0 at weight 0.75, turning 200 into 150.
      if (x <= -1 || y <= -1 || x >= pw || y >= ph) continue;
      const double fx0 = std::floor(x), fy0 = std::floor(y);
      const auto ix = static_cast<std::int64_t>(fx0), iy = static_cast<std::int64_t>(fy0);
      const double fx = x - fx0, fy = y - fy0;
      for (std::uint32_t k = 0; k < channels; ++k) {
        const double v = q(ix, iy, k) * (1 - fx) * (1 - fy) + q(ix + 1, iy, k) * fx * (1 - fy) +
                         q(ix, iy + 1, k) * (1 - fx) * fy + q(ix + 1, iy + 1, k) * fx * fy;
        row[c * channels + k] = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
      }
    }
  }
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
  // With x running from -12.4 to 627.3 the output is ceil(639.7) = 640 wide, and the translation
  // below moves -12.4 to 0.
  const double out_w = std::ceil(max_x - min_x), out_h = std::ceil(max_y - min_y);
  // Must come before the casts to uint32 below; the negated form also refuses NaN.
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

// Maps positions in the cut window to the picture: the window's centre goes to the origin, is
// rotated, moves to box.center, and then pose applies. The angle is negated and y grows downwards,
// so a positive angle turns the box anticlockwise on screen: for a 40 x 20 box at (100, 50) with
// angle 90, window point (40, 10) lands on (100, 30) before pose.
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
  // A side that rounds to 0, such as 0.3, still gives one row or column.
  const double cols = std::max(std::round(box.width), 1.0),
               rows = std::max(std::round(box.height), 1.0);
  const double pw = picture.frame.width(), ph = picture.frame.height();
  BoxCut cut;
  bool seen = false;
  // A NaN side skips both the size check and the scan, and so ends as unseen.
  if (!std::isnan(box.width) && !std::isnan(box.height)) {
    if (!(cols <= kMaxPictureSide && rows <= kMaxPictureSide))
      return Error(fmt::format(
          "the box is {} x {} px, and a straightened picture is at most {} px each way: draw a "
          "smaller box",
          number_text(box.width), number_text(box.height), kMaxPictureSide));
    // Tests the pixel centres that resample will read and stops at the first one inside the
    // picture. A box wholly outside is scanned to its end, and the size limit above bounds that
    // work.
    for (double r = 0; r < rows && !seen; ++r)
      for (double c = 0; c < cols; ++c) {
        const Point p = transform_apply(m, Point{c + 0.5, r + 0.5});
        if (p.x >= 0 && p.x < pw && p.y >= 0 && p.y < ph) {
          seen = true;
          break;
        }
      }
  }
  // Lying off the picture is an answer, not an error: the cut carries the text in unseen and its
  // image is not set.
  if (!seen) {
    const Point centre = transform_apply(m, Point{box.width / 2, box.height / 2});
    cut.unseen = fmt::format(
        "the {} x {} window at ({:.1f}, {:.1f}) is entirely off the {} x {} picture, so nothing in "
        "it was seen",
        number_text(box.width), number_text(box.height), centre.x, centre.y, picture.frame.width(),
        picture.frame.height());
    return cut;
  }
  // m already runs from window to picture, so nothing is inverted here, unlike in unwarp_picture.
  auto frame = resample(picture.frame, m, static_cast<std::uint32_t>(cols),
                        static_cast<std::uint32_t>(rows), interpolation);
  if (!frame.ok()) return std::move(frame).error();
  Image out;
  out.frame = std::move(frame).value();
  out.transform = transform_compose(m, picture.transform);
  out.mm_per_px = picture.mm_per_px;
  out.robot = picture.robot;
  cut.image = std::move(out);
  return cut;
}

}  // namespace velmor::imaging
