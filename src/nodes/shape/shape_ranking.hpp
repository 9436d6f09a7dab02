// The last step of both shape searches: walking the ranked finds and keeping each one that lies
// far enough from every find kept before it, so that one shape is reported once.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "value/geometry.hpp"

namespace velmor::nodes {

// The finds, in their order, whose place (`place_of`) lies at least `separation` from the place
// of every find kept before them (exactly `separation` away is kept); at most `count` of them.
template <typename Find, typename PlaceOf>
std::vector<Find> thin_by_separation(std::vector<Find> ranked, std::size_t count, double separation,
                                     PlaceOf place_of) {
  std::vector<Find> kept;
  std::vector<Point> places;
  for (Find& find : ranked) {
    if (kept.size() >= count) break;
    const Point p = place_of(find);
    bool near = false;
    for (const Point& q : places) {
      const double dx = p.x - q.x, dy = p.y - q.y;
      if (std::sqrt(dx * dx + dy * dy) < separation) {
        near = true;
        break;
      }
    }
    if (near) continue;
    places.push_back(p);
    kept.push_back(std::move(find));
  }
  return kept;
}

}  // namespace velmor::nodes
