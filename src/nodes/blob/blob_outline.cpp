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

Walk walk_boundary(const LabelPicture& picture, const BlobAccumulator& blob, Pixel start) {
  Walk walk;
  walk.visited.push_back(start);
  const std::size_t cap = 8 * static_cast<std::size_t>(blob.area) + 8;
  const auto qualifies = [&](Pixel from, int d, Pixel& to) {
    const std::int64_t x = static_cast<std::int64_t>(from.x) + kDx[static_cast<std::size_t>(d)];
    const std::int64_t y = static_cast<std::int64_t>(from.y) + kDy[static_cast<std::size_t>(d)];
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return false;
    to = Pixel{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    return picture.at(to.x, to.y) == blob.label;
  };
  Pixel current = start;
  int back = 0;
  bool first_move = true;
  Pixel first_target;
  int first_back = 0;
  while (true) {
    int move = -1;
    Pixel target;
    for (int k = 1; k <= 8; ++k) {
      const int d = (back + k) % 8;
      if (qualifies(current, d, target)) {
        move = d;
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
  const Walk walk = walk_boundary(picture, blob, start);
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
