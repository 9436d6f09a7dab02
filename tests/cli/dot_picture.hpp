// Pictures of dot targets drawn by the tests: round dots of a given radius on a flat target, seen
// through a map from target units to pixels. Pixels cut by a dot's rim are sampled 16 x 16 times,
// the rest take their level from their centre, so a dot's centre is known to far below the
// accuracy a finder is held to.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "value/geometry.hpp"
#include "value/picture.hpp"

namespace velmor::test {

struct DotScene {
  std::uint32_t width = 480;
  std::uint32_t height = 400;
  Transform target_to_pixel;  // target units to pixels
  std::vector<Point> dots;    // centres, target units
  double radius = 0.2;        // target units
  double dark = 40;           // the dots
  double light = 210;         // the target around them
};

// The centres of a columns x rows grid one unit apart, without the cells in `missing`.
inline std::vector<Point> grid_centres(int columns, int rows,
                                       const std::set<std::pair<int, int>>& missing = {}) {
  std::vector<Point> centres;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      if (!missing.count({c, r})) centres.push_back({double(c), double(r)});
  return centres;
}

inline Frame draw_dots(const DotScene& scene) {
  constexpr int kSamples = 16;
  const Transform to_target = *transform_inverse(scene.target_to_pixel);
  std::vector<double> cover(std::size_t{scene.width} * scene.height, 0.0);
  for (const Point& dot : scene.dots) {
    double x0 = scene.width, y0 = scene.height, x1 = 0, y1 = 0;
    for (int k = 0; k < 32; ++k) {
      const double a = k * 3.14159265358979323846 / 16;
      const Point p = transform_apply(
          scene.target_to_pixel,
          {dot.x + 1.3 * scene.radius * std::cos(a), dot.y + 1.3 * scene.radius * std::sin(a)});
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
      y1 = std::max(y1, p.y);
    }
    const auto first_x =
        static_cast<std::uint32_t>(std::clamp(std::floor(x0) - 1, 0.0, double(scene.width)));
    const auto last_x =
        static_cast<std::uint32_t>(std::clamp(std::ceil(x1) + 1, 0.0, double(scene.width)));
    const auto first_y =
        static_cast<std::uint32_t>(std::clamp(std::floor(y0) - 1, 0.0, double(scene.height)));
    const auto last_y =
        static_cast<std::uint32_t>(std::clamp(std::ceil(y1) + 1, 0.0, double(scene.height)));
    auto inside = [&](double x, double y) {
      const Point t = transform_apply(to_target, {x, y});
      return std::hypot(t.x - dot.x, t.y - dot.y) < scene.radius;
    };
    for (std::uint32_t y = first_y; y < last_y; ++y)
      for (std::uint32_t x = first_x; x < last_x; ++x) {
        const Point c = transform_apply(to_target, {x + 0.5, y + 0.5});
        const Point right = transform_apply(to_target, {x + 1.5, y + 0.5});
        const Point down = transform_apply(to_target, {x + 0.5, y + 1.5});
        const double pixel =
            std::hypot(right.x - c.x, right.y - c.y) + std::hypot(down.x - c.x, down.y - c.y);
        const double d = std::hypot(c.x - dot.x, c.y - dot.y);
        double share = 0;
        if (d < scene.radius - pixel) {
          share = 1;
        } else if (d < scene.radius + pixel) {
          int hits = 0;
          for (int j = 0; j < kSamples; ++j)
            for (int i = 0; i < kSamples; ++i)
              hits += inside(x + (i + 0.5) / kSamples, y + (j + 0.5) / kSamples) ? 1 : 0;
          share = double(hits) / (kSamples * kSamples);
        }
        cover[std::size_t{y} * scene.width + x] += share;
      }
  }
  std::vector<std::uint8_t> pixels(cover.size());
  for (std::size_t i = 0; i < cover.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>(
        std::lround(scene.light - std::min(cover[i], 1.0) * (scene.light - scene.dark)));
  return Frame::create(scene.width, scene.height, FrameFormat::Mono8, std::move(pixels)).value();
}

}  // namespace velmor::test
