// Checkerboards drawn by exact area coverage: each dark square's outline under the homography (a
// quadrilateral, since a homography keeps lines straight) is clipped against each pixel it
// touches, and the pixel's grey level is the covered fraction of its area. No sampling error is
// left, so a corner finder's error on these pictures is its own.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../imaging/synthetic_board.hpp"
#include "value/geometry.hpp"
#include "value/picture.hpp"

namespace velmor::test {

struct ExactBoard {
  std::uint32_t width = 640;
  std::uint32_t height = 480;
  std::uint32_t columns = 9;  // inner corners across
  std::uint32_t rows = 6;     // inner corners down
  Transform board_to_pixel;   // board units (one per square, outer edge at 0) to pixels
  double dark = 30;
  double light = 220;
};

// Inner corner (column, row), corner (0, 0) one square in from the board's top-left.
inline Point exact_corner(const ExactBoard& board, std::uint32_t column, std::uint32_t row) {
  return transform_apply(board.board_to_pixel, Point{column + 1.0, row + 1.0});
}

// A board seen at an angle: 40 px squares turned 5 degrees, its far sides shorter by the
// perspective row (px, py), in board units (squares).
inline Transform tilted_view(double px, double py) {
  Transform h = velmor::testing::similarity(40, 5, 130, 80);
  h.m[2][0] = px;
  h.m[2][1] = py;
  return h;
}

namespace detail {

using Polygon = std::vector<Point>;

// Keeps the part of the convex polygon where side(p) >= 0, side linear along each edge.
template <typename Side>
Polygon clip(const Polygon& polygon, Side side) {
  Polygon out;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point a = polygon[i], b = polygon[(i + 1) % polygon.size()];
    const double sa = side(a), sb = side(b);
    if (sa >= 0) out.push_back(a);
    if ((sa >= 0) != (sb >= 0)) {
      const double t = sa / (sa - sb);
      out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
    }
  }
  return out;
}

inline double area(const Polygon& polygon) {
  double twice = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point a = polygon[i], b = polygon[(i + 1) % polygon.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return std::abs(twice) / 2;
}

}  // namespace detail

inline Frame draw_exact_board(const ExactBoard& board) {
  std::vector<double> dark_cover(std::size_t{board.width} * board.height, 0.0);
  for (std::uint32_t sy = 0; sy <= board.rows; ++sy)
    for (std::uint32_t sx = 0; sx <= board.columns; ++sx) {
      if ((sx + sy) % 2 != 0) continue;  // the top-left square is dark
      const detail::Polygon quad = {
          transform_apply(board.board_to_pixel, Point{double(sx), double(sy)}),
          transform_apply(board.board_to_pixel, Point{sx + 1.0, double(sy)}),
          transform_apply(board.board_to_pixel, Point{sx + 1.0, sy + 1.0}),
          transform_apply(board.board_to_pixel, Point{double(sx), sy + 1.0})};
      double x0 = quad[0].x, x1 = quad[0].x, y0 = quad[0].y, y1 = quad[0].y;
      for (const Point& p : quad) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      }
      const auto first_x = static_cast<long>(std::max(0.0, std::floor(x0)));
      const auto last_x = static_cast<long>(std::min(board.width - 1.0, std::floor(x1)));
      const auto first_y = static_cast<long>(std::max(0.0, std::floor(y0)));
      const auto last_y = static_cast<long>(std::min(board.height - 1.0, std::floor(y1)));
      for (long y = first_y; y <= last_y; ++y)
        for (long x = first_x; x <= last_x; ++x) {
          const double left = double(x), top = double(y);
          detail::Polygon piece = quad;
          piece = detail::clip(piece, [&](Point p) { return p.x - left; });
          piece = detail::clip(piece, [&](Point p) { return left + 1 - p.x; });
          piece = detail::clip(piece, [&](Point p) { return p.y - top; });
          piece = detail::clip(piece, [&](Point p) { return top + 1 - p.y; });
          if (piece.size() >= 3)
            dark_cover[std::size_t(y) * board.width + std::size_t(x)] += detail::area(piece);
        }
    }
  std::vector<std::uint8_t> pixels(dark_cover.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const double cover = std::clamp(dark_cover[i], 0.0, 1.0);
    pixels[i] =
        static_cast<std::uint8_t>(std::lround(board.light + (board.dark - board.light) * cover));
  }
  return Frame::create(board.width, board.height, FrameFormat::Mono8, std::move(pixels)).value();
}

}  // namespace velmor::test
