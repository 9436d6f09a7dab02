// Checkerboards drawn by the tests: anti-aliased by supersampling, placed through a homography
// and optionally bent by one radial term, with their true inner corners.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "value/geometry.hpp"
#include "value/picture.hpp"

namespace velmor::testing {

struct BoardScene {
  std::uint32_t width = 640;
  std::uint32_t height = 480;
  std::uint32_t columns = 9;  // inner corners across
  std::uint32_t rows = 6;     // inner corners down
  double square = 1.0;        // board units per square
  Transform board_to_pixel;   // board units to undistorted pixels
  double k1 = 0;              // radial bend on the radius over the half-diagonal
  double noise = 0;           // standard deviation of added noise, grey levels
  std::uint8_t dark = 30;
  std::uint8_t light = 220;
  int supersample = 4;
};

// The radial bend about the picture's centre, `d` its half-diagonal.
struct Bend {
  double cx, cy, d, k1;

  explicit Bend(const BoardScene& s)
      : cx(s.width / 2.0),
        cy(s.height / 2.0),
        d(std::hypot(double(s.width), double(s.height)) / 2),
        k1(s.k1) {}

  Point operator()(Point p) const {
    const double dx = (p.x - cx) / d, dy = (p.y - cy) / d;
    const double f = 1 + k1 * (dx * dx + dy * dy);
    return {cx + dx * f * d, cy + dy * f * d};
  }
};

inline Point bend(const BoardScene& s, Point p) {
  return Bend(s)(p);
}

// The point that bends to `p`. The bend scales a radius u (in half-diagonals) to u + k1 u^3, so
// the radius it came from is that cubic's root, found by Newton's method from the bent radius
// until a step is below a billionth of a pixel.
inline Point unbend(const BoardScene& s, Point p) {
  const Bend bent(s);
  const double dx = (p.x - bent.cx) / bent.d, dy = (p.y - bent.cy) / bent.d;
  const double r = std::sqrt(dx * dx + dy * dy);
  if (r == 0 || s.k1 == 0) return p;
  double u = r;
  for (int i = 0; i < 30; ++i) {
    const double step = (u + s.k1 * u * u * u - r) / (1 + 3 * s.k1 * u * u);
    u -= step;
    if (std::abs(step) * bent.d < 1e-9) break;
  }
  const double scale = u / r;
  return {bent.cx + dx * scale * bent.d, bent.cy + dy * scale * bent.d};
}

// The true position of inner corner (column, row), corner (0, 0) one square in from the board's
// top-left.
inline Point true_corner(const BoardScene& s, std::uint32_t column, std::uint32_t row) {
  return bend(
      s, transform_apply(s.board_to_pixel, Point{(column + 1) * s.square, (row + 1) * s.square}));
}

inline Frame draw_board(const BoardScene& s, unsigned seed = 7) {
  const Transform to_board = *transform_inverse(s.board_to_pixel);
  const double across = (s.columns + 1) * s.square, down = (s.rows + 1) * s.square;
  std::vector<std::uint8_t> pixels(std::size_t{s.width} * s.height);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, s.noise > 0 ? s.noise : 1);
  const int ss = s.supersample;
  for (std::uint32_t y = 0; y < s.height; ++y)
    for (std::uint32_t x = 0; x < s.width; ++x) {
      double sum = 0;
      for (int j = 0; j < ss; ++j)
        for (int i = 0; i < ss; ++i) {
          Point p{x + (i + 0.5) / ss, y + (j + 0.5) / ss};
          if (s.k1 != 0) p = unbend(s, p);
          const Point b = transform_apply(to_board, p);
          double level = s.light;
          if (b.x >= 0 && b.y >= 0 && b.x < across && b.y < down) {
            const auto cx = static_cast<long>(std::floor(b.x / s.square));
            const auto cy = static_cast<long>(std::floor(b.y / s.square));
            level = ((cx + cy) % 2 == 0) ? s.dark : s.light;
          }
          sum += level;
        }
      double v = sum / (ss * ss);
      if (s.noise > 0) v += noise(rng);
      pixels[std::size_t{y} * s.width + x] =
          static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
    }
  return Frame::create(s.width, s.height, FrameFormat::Mono8, std::move(pixels)).value();
}

// A similarity: `scale` pixels per board unit, turned by `degrees`, board origin at (x, y).
inline Transform similarity(double scale, double degrees, double x, double y) {
  const double a = degrees * 3.14159265358979323846 / 180;
  Transform t;
  t.m = {{{scale * std::cos(a), -scale * std::sin(a), x},
          {scale * std::sin(a), scale * std::cos(a), y},
          {0, 0, 1}}};
  return t;
}

}  // namespace velmor::testing
