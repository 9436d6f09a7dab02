#include "nodes/blob/blob_outline.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace velmor::nodes::blob_analysis {
namespace {

// The eight directions numbered clockwise as the picture is seen, starting west.
constexpr std::array<int, 8> kDx = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr std::array<int, 8> kDy = {0, -1, -1, -1, 0, 1, 1, 1};
constexpr double kSqrt2 = 1.4142135623730951;

double cross(Point a, Point b, Point p) {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

struct Pixel {
  std::uint32_t x = 0;
  std::uint32_t y = 0;

  friend bool operator==(const Pixel&, const Pixel&) = default;
};

// The pixels of the walk, and its length.
struct Walk {
  std::vector<Pixel> visited;
  double perimeter = 0;
};

// The Moore walk from `start`; `carries(x, y)` says whether the pixel (x, y), which may lie one
// step outside the picture, carries the blob's label.
template <typename Carries>
Walk walk_boundary(const BlobAccumulator& blob, Pixel start, Carries&& carries) {
  Walk walk;
  walk.visited.push_back(start);
  const std::size_t cap = 8 * static_cast<std::size_t>(blob.area) + 8;
  Pixel current = start;
  int back = 0;
  bool first_move = true;
  Pixel first_target;
  int first_back = 0;
  while (true) {
    int move = -1;
    Pixel target;
    for (int k = 1; k <= 8; ++k) {
      const int d = (back + k) & 7;
      const std::int64_t x =
          static_cast<std::int64_t>(current.x) + kDx[static_cast<std::size_t>(d)];
      const std::int64_t y =
          static_cast<std::int64_t>(current.y) + kDy[static_cast<std::size_t>(d)];
      if (carries(x, y)) {
        move = d;
        target = Pixel{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
        break;
      }
    }
    if (move < 0) {
      walk.perimeter = 4;
      return walk;
    }
    const int new_back = move ^ 4;
    if (first_move) {
      first_move = false;
      first_target = target;
      first_back = new_back;
    } else if (target == first_target && new_back == first_back) {
      return walk;
    }
    walk.visited.push_back(target);
    walk.perimeter += (move % 2 == 1) ? kSqrt2 : 1.0;
    current = target;
    back = new_back;
    if (walk.visited.size() > cap) return walk;
  }
}

// The walk over the blob's own pixels. A box not much larger than the blob is first copied into
// a byte mask with an empty margin, so that the walk's probes stay in a few cache lines and need no
// bounds checks; a sparse box (a long diagonal line) is walked on the label picture itself.
Walk walk_blob(const LabelPicture& picture, const BlobAccumulator& blob, Pixel start) {
  const std::size_t bw = static_cast<std::size_t>(blob.max_x - blob.min_x) + 1;
  const std::size_t bh = static_cast<std::size_t>(blob.max_y - blob.min_y) + 1;
  if (bw * bh > 16 * static_cast<std::size_t>(blob.area) + 4096) {
    return walk_boundary(blob, start, [&](std::int64_t x, std::int64_t y) {
      return x >= 0 && y >= 0 && x < picture.width && y < picture.height &&
             picture.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) == blob.label;
    });
  }
  const std::size_t stride = bw + 2;
  std::vector<std::uint8_t> mask(stride * (bh + 2), 0);
  for (std::size_t r = 0; r < bh; ++r) {
    const std::uint32_t* labels =
        picture.labels.data() + (blob.min_y + r) * picture.width + blob.min_x;
    std::uint8_t* cells = mask.data() + (r + 1) * stride + 1;
    for (std::size_t c = 0; c < bw; ++c) cells[c] = labels[c] == blob.label ? 1 : 0;
  }
  const std::int64_t left = static_cast<std::int64_t>(blob.min_x) - 1;
  const std::int64_t top = static_cast<std::int64_t>(blob.min_y) - 1;
  return walk_boundary(blob, start, [&](std::int64_t x, std::int64_t y) {
    return mask[static_cast<std::size_t>(y - top) * stride + static_cast<std::size_t>(x - left)] !=
           0;
  });
}

}  // namespace

bool hull_point_order(Point a, Point b) {
  if (a.x != b.x) return a.x < b.x;
  return a.y < b.y;
}

std::vector<Point> monotone_chain_hull(const std::vector<Point>& corners) {
  if (corners.size() < 3) return corners;
  std::vector<Point> hull;
  hull.reserve(corners.size() + 1);
  for (const Point& p : corners) {
    while (hull.size() >= 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
    hull.push_back(p);
  }
  const std::size_t first_pass = hull.size();
  for (std::size_t i = corners.size() - 1; i-- > 0;) {
    const Point& p = corners[i];
    while (hull.size() > first_pass && cross(hull[hull.size() - 2], hull.back(), p) <= 0) {
      hull.pop_back();
    }
    hull.push_back(p);
  }
  hull.pop_back();
  return hull;
}

BlobOutline trace_blob_outline(const LabelPicture& picture, const BlobAccumulator& blob) {
  BlobOutline outline;
  if (blob.area == 0 || blob.min_x > blob.max_x || blob.min_y > blob.max_y) return outline;
  // The first pixel in reading order: the blob's top row holds it, at its leftmost x.
  Pixel start{blob.top_left_x, blob.min_y};
  if (picture.at(start.x, start.y) != blob.label) {
    bool found = false;
    for (std::uint32_t y = blob.min_y; y <= blob.max_y && !found; ++y) {
      for (std::uint32_t x = blob.min_x; x <= blob.max_x; ++x) {
        if (picture.at(x, y) == blob.label) {
          start = Pixel{x, y};
          found = true;
          break;
        }
      }
    }
    if (!found) return outline;
  }
  const Walk walk = walk_blob(picture, blob, start);
  outline.perimeter = walk.perimeter;
  // Sorted corners by x then y: of the corners sharing an x only the topmost and the bottommost
  // can be hull vertices (the ones between lie on the segment joining them), so each corner
  // column keeps its two ends, and the columns come out in order without a sort.
  std::uint32_t lo_x = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t hi_x = 0;
  for (const Pixel& p : walk.visited) {
    lo_x = std::min(lo_x, p.x);
    hi_x = std::max(hi_x, p.x + 1);
  }
  const std::size_t columns = static_cast<std::size_t>(hi_x - lo_x) + 1;
  std::vector<std::uint32_t> top(columns, std::numeric_limits<std::uint32_t>::max());
  std::vector<std::uint32_t> bottom(columns, 0);
  for (const Pixel& p : walk.visited) {
    for (std::uint32_t dx = 0; dx < 2; ++dx) {
      const std::size_t c = p.x + dx - lo_x;
      top[c] = std::min(top[c], p.y);
      bottom[c] = std::max(bottom[c], p.y + 1);
    }
  }
  std::vector<Point> corners;
  corners.reserve(2 * columns);
  for (std::size_t c = 0; c < columns; ++c) {
    if (top[c] > bottom[c]) continue;
    const double x = static_cast<double>(lo_x + c);
    corners.push_back(Point{x, static_cast<double>(top[c])});
    if (bottom[c] != top[c]) corners.push_back(Point{x, static_cast<double>(bottom[c])});
  }
  outline.hull = monotone_chain_hull(corners);
  return outline;
}

}  // namespace velmor::nodes::blob_analysis
