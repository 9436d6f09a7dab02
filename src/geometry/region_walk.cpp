#include "geometry/region_walk.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/region_geometry.hpp"
#include "value/angle_constants.hpp"

namespace velmor {
namespace {

std::uint32_t clamp_start(std::int64_t v) {
  return v <= 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(v, 0xFFFFFFFF));
}

std::uint32_t clamp_end(std::int64_t v, std::uint32_t size) {
  if (v <= 0) return 0;
  return v >= static_cast<std::int64_t>(size) ? size : static_cast<std::uint32_t>(v);
}

double centre(std::uint32_t x) {
  return static_cast<double>(x) + 0.5;
}

// Appends [a, b) to ascending spans, joining a span that touches the last one.
void push_span(std::vector<PixelSpan>& out, std::uint32_t a, std::uint32_t b) {
  if (a >= b) return;
  if (!out.empty() && out.back().x1 >= a) {
    out.back().x1 = std::max(out.back().x1, b);
    return;
  }
  out.push_back(PixelSpan{a, b});
}

// a ∪ b, both ascending and disjoint.
void span_union(const std::vector<PixelSpan>& a, const std::vector<PixelSpan>& b,
                std::vector<PixelSpan>& out) {
  out.clear();
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    const PixelSpan& s = (j == b.size() || (i < a.size() && a[i].x0 <= b[j].x0)) ? a[i++] : b[j++];
    push_span(out, s.x0, s.x1);
  }
}

// a \ b.
void span_difference(const std::vector<PixelSpan>& a, const std::vector<PixelSpan>& b,
                     std::vector<PixelSpan>& out) {
  out.clear();
  std::size_t j = 0;
  for (const PixelSpan& s : a) {
    std::uint32_t start = s.x0;
    while (j < b.size() && b[j].x1 <= start) ++j;
    std::size_t k = j;
    while (start < s.x1) {
      if (k == b.size() || b[k].x0 >= s.x1) {
        push_span(out, start, s.x1);
        break;
      }
      if (b[k].x0 > start) push_span(out, start, b[k].x0);
      start = std::max(start, b[k].x1);
      ++k;
    }
  }
}

}  // namespace

RegionRowSpans::RegionRowSpans(const Region& region, std::uint32_t width, std::uint32_t height)
    : region_(&region) {
  identity_ = transform_is_identity(region.pose);
  if (!identity_) inverse_ = transform_inverse(region.pose);
  auto rect = region_pixel_rect(region);
  if (!rect) return;
  x0_ = clamp_start(rect->x0);
  y0_ = clamp_start(rect->y0);
  x1_ = clamp_end(rect->x1, width);
  y1_ = clamp_end(rect->y1, height);
  if (x0_ > x1_) x0_ = x1_;
  if (y0_ > y1_) y0_ = y1_;
}

void RegionRowSpans::row(std::uint32_t y, std::vector<PixelSpan>& out) {
  out.clear();
  if (x0_ >= x1_) return;
  const double cy = centre(y);
  if (!identity_) {
    // A placed region: rows of the picture are lines at an angle in region coordinates, so each
    // pixel centre is carried through the inverse pose and tested.
    if (!inverse_) return;
    const Transform& q = *inverse_;
    for (std::uint32_t x = x0_; x < x1_; ++x) {
      const Point p = transform_apply(q, Point{centre(x), cy});
      bool inside = false;
      for (const auto& [op, shape] : region_->shapes) {
        if (region_shape_contains(shape, p.x, p.y)) inside = op == ShapeOp::Add;
      }
      if (inside) push_span(out, x, x + 1);
    }
    return;
  }
  for (const auto& [op, shape] : region_->shapes) {
    if (op == ShapeOp::Subtract && out.empty()) continue;
    shape_spans(shape, cy, shape_);
    if (op == ShapeOp::Add) {
      span_union(out, shape_, merged_);
    } else {
      span_difference(out, shape_, merged_);
    }
    out.swap(merged_);
  }
}

void RegionRowSpans::shape_spans(const RegionShape& shape, double cy, std::vector<PixelSpan>& out) {
  out.clear();
  if (const auto* polygon = std::get_if<Polygon>(&shape)) {
    polygon_spans(*polygon, cy, out);
  } else {
    spans_by_breaks(shape, cy, out);
  }
}

// Convex shapes and ring sectors: along a row, whether a pixel centre lies in the shape can only
// change where the row crosses one of the shape's boundaries. The crossings are worked out, the
// pixels next to each are tested exactly, and each stretch between them takes the answer of one
// exact test.
void RegionRowSpans::spans_by_breaks(const RegionShape& shape, double cy,
                                     std::vector<PixelSpan>& out) {
  breaks_.clear();
  if (const auto* r = std::get_if<Rect>(&shape)) {
    const double dy = cy - r->center.y;
    if (r->angle == 0) {
      breaks_.push_back(r->center.x - r->width / 2);
      breaks_.push_back(r->center.x + r->width / 2);
    } else {
      const double t = r->angle * kRadiansPerDegree;
      const double c = std::cos(t);
      const double s = std::sin(t);
      if (c != 0) {
        breaks_.push_back(r->center.x + (dy * s - r->width / 2) / c);
        breaks_.push_back(r->center.x + (dy * s + r->width / 2) / c);
      }
      if (s != 0) {
        breaks_.push_back(r->center.x + (-dy * c - r->height / 2) / s);
        breaks_.push_back(r->center.x + (-dy * c + r->height / 2) / s);
      }
    }
  } else {
    const auto& ring = std::get<RingSector>(shape);
    const double dy = cy - ring.center.y;
    auto ellipse = [&](double rx, double ry) {
      const double v = dy / ry;
      const double rest = 1 - v * v;
      if (rest >= 0) {
        const double half = rx * std::sqrt(rest);
        breaks_.push_back(ring.center.x - half);
        breaks_.push_back(ring.center.x + half);
      }
    };
    ellipse(ring.outer_rx, ring.outer_ry);
    if (ring.inner_rx > 0 && ring.inner_ry > 0) ellipse(ring.inner_rx, ring.inner_ry);
    breaks_.push_back(ring.center.x);
    if (ring.sweep < 360) {
      for (double a : {ring.start_angle, ring.start_angle + ring.sweep}) {
        const double t = a * kRadiansPerDegree;
        const double s = std::sin(t);
        if (s == 0) continue;
        const double along = -dy / s;
        if (along >= 0) breaks_.push_back(ring.center.x + std::cos(t) * along);
      }
    }
  }

  const std::uint32_t lo = x0_;
  const std::uint32_t hi = x1_;
  auto test = [&](std::uint32_t x) { return region_shape_contains(shape, centre(x), cy); };
  zones_.clear();
  for (double b : breaks_) {
    if (std::isnan(b)) {
      // No crossing can be trusted: test every pixel.
      for (std::uint32_t x = lo; x < hi; ++x) {
        if (test(x)) push_span(out, x, x + 1);
      }
      return;
    }
    const double k = std::floor(b - 0.5);
    if (k + 2 <= lo || k - 1 >= hi) continue;
    const auto a = static_cast<std::uint32_t>(std::max<double>(k - 1, lo));
    const auto e = static_cast<std::uint32_t>(std::min<double>(k + 2, hi));
    zones_.emplace_back(a, e);
  }
  std::sort(zones_.begin(), zones_.end());
  std::uint32_t pos = lo;
  auto fill = [&](std::uint32_t a, std::uint32_t e) {
    if (a < e && test(a)) push_span(out, a, e);
  };
  for (auto [a, e] : zones_) {
    if (e <= pos) continue;
    if (a > pos) fill(pos, a);
    for (std::uint32_t x = std::max(a, pos); x < e; ++x) {
      if (test(x)) push_span(out, x, x + 1);
    }
    pos = e;
  }
  fill(pos, hi);
}

// Polygons by the even-odd rule: the row's crossings with the edges, computed exactly as the
// inside test computes them, sorted; a pixel is inside when an odd number of crossings lie to
// the right of its centre.
void RegionRowSpans::polygon_spans(const Polygon& polygon, double cy, std::vector<PixelSpan>& out) {
  const auto& pts = polygon.points;
  if (pts.size() < 3) return;
  breaks_.clear();
  std::size_t j = pts.size() - 1;
  for (std::size_t i = 0; i < pts.size(); j = i++) {
    const Point& pi = pts[i];
    const Point& pj = pts[j];
    if ((cy < pi.y) != (cy < pj.y)) {
      const double crossing = (cy - pi.y) * (pj.x - pi.x) / (pj.y - pi.y) + pi.x;
      // An edge of overflowing coordinates crosses nowhere (the inside test never counts a NaN
      // crossing), and a NaN cannot be sorted.
      if (!std::isnan(crossing)) breaks_.push_back(crossing);
    }
  }
  std::sort(breaks_.begin(), breaks_.end());
  const std::uint32_t lo = x0_;
  const std::uint32_t hi = x1_;
  // The first column in [lo, hi] whose centre is at or right of c.
  auto first_at_or_after = [&](double c) -> std::uint32_t {
    if (!(c > centre(lo))) return lo;  // also NaN: nothing lies right of it
    if (c > centre(hi - 1)) return hi;
    auto x =
        static_cast<std::uint32_t>(std::max<double>(lo, std::min<double>(hi, std::ceil(c - 0.5))));
    while (x > lo && centre(x - 1) >= c) --x;
    while (x < hi && centre(x) < c) ++x;
    return x;
  };
  const std::size_t n = breaks_.size();
  // Pixels whose centre has exactly k crossings at or left of it: [start(k), start(k + 1)).
  std::uint32_t start = lo;
  for (std::size_t k = 0; k <= n; ++k) {
    const std::uint32_t end = k < n ? first_at_or_after(breaks_[k]) : hi;
    if ((n - k) % 2 == 1) push_span(out, start, end);
    start = std::max(start, end);
  }
}

RegionPixels::RegionPixels(const Region& region, std::uint32_t width, std::uint32_t height)
    : rows_(region, width, height), y_(rows_.y0()) {}

std::optional<std::pair<std::uint32_t, std::uint32_t>> RegionPixels::next() {
  if (done_) return std::nullopt;
  while (true) {
    if (started_ && span_ < spans_.size()) {
      const PixelSpan& s = spans_[span_];
      if (x_ < s.x0) x_ = s.x0;
      if (x_ < s.x1) return std::make_pair(x_++, y_);
      ++span_;
      continue;
    }
    if (started_) ++y_;
    if (y_ >= rows_.y1()) {
      done_ = true;
      return std::nullopt;
    }
    rows_.row(y_, spans_);
    started_ = true;
    span_ = 0;
    x_ = 0;
  }
}

RegionPixels region_pixels(const Region& region, std::uint32_t width, std::uint32_t height) {
  return RegionPixels(region, width, height);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> region_pixels_next(RegionPixels& walk) {
  return walk.next();
}

}  // namespace velmor
