/*
 * Turns regions into the JSON a node receives and reads regions back out of its answers. Outbound,
 * an entry joins the exact shapes and pose with their rasterised form: bounds, pixel count and row
 * runs. Inbound, a region is either looked up by name among those the caller passes, or built from
 * a list of shapes that are checked one at a time. The two directions are not mirror images: a
 * circle is accepted but stored as a ring, and shapes read from an answer are all additions.
 */
#include "node_host/wire_regions.hpp"

#include <array>
#include <string>

#include <fmt/format.h>

#include "geometry/region_geometry.hpp"
#include "geometry/region_walk.hpp"

namespace velmor::node_host {
namespace {

using Json = nlohmann::json;

Json pair_json(double a, double b) {
  return Json::array({a, b});
}

// The result has a single key naming the kind, the same form `read_shape` takes.
Json shape_json(const RegionShape& shape) {
  Json object = Json::object();
  if (const auto* rect = std::get_if<Rect>(&shape)) {
    object["rect"] = {{"angle", rect->angle},
                      {"center", pair_json(rect->center.x, rect->center.y)},
                      {"size", pair_json(rect->width, rect->height)}};
  } else if (const auto* polygon = std::get_if<Polygon>(&shape)) {
    Json corners = Json::array();
    for (const Point& corner : polygon->points) corners.push_back(pair_json(corner.x, corner.y));
    object["polygon"] = std::move(corners);
  } else {
    // The last branch relies on `RingSector` being the one alternative left; `std::get` throws for
    // anything else. A circle read by `read_shape` also ends up here and goes out as `ring`.
    const auto& ring = std::get<RingSector>(shape);
    object["ring"] = {{"center", pair_json(ring.center.x, ring.center.y)},
                      {"inner", pair_json(ring.inner_rx, ring.inner_ry)},
                      {"outer", pair_json(ring.outer_rx, ring.outer_ry)},
                      {"start", ring.start_angle},
                      {"sweep", ring.sweep}};
  }
  return object;
}

// The matrix goes out row by row, so element `[r][c]` of the JSON is `m[r][c]`.
Json pose_json(const Transform& pose) {
  Json rows = Json::array();
  for (const auto& row : pose.m) rows.push_back(Json::array({row[0], row[1], row[2]}));
  return rows;
}

// The fallback also replaces a member of the wrong type: an `angle` of `"45"` reads as 0 and
// raises no error. Required members go through `read_number` or `read_number_pair` instead.
double number_or(const Json& object, std::string_view name, double fallback) {
  const Json* found = json_member(object, name);
  return found != nullptr && json_is_number(*found) ? json_number(*found) : fallback;
}

Result<Polygon> read_polygon(const Json& body) {
  if (!body.is_array()) return Error("a polygon is a list of [x, y]");
  Polygon polygon;
  polygon.points.reserve(body.size());
  for (const Json& corner : body) {
    // The emptiness test guards `corner[0]`, as the size test below guards `corner[1]`. Numbers
    // after the second are ignored.
    if (!corner.is_array() || corner.empty() || !json_is_number(corner[0])) {
      return Error("`x` is a number");
    }
    if (corner.size() < 2 || !json_is_number(corner[1])) return Error("`y` is a number");
    polygon.points.push_back(Point{json_number(corner[0]), json_number(corner[1])});
  }
  // Counts corners as listed, without comparing them: `[[0,0],[4,0],[4,3]]` passes, and a first
  // corner repeated at the end counts again.
  if (polygon.points.size() < 3) {
    return Error(
        fmt::format("a polygon needs three corners, and this one has {}", polygon.points.size()));
  }
  return polygon;
}

Result<RegionShape> read_shape(const Json& shape) {
  // Exactly one key is required, which also makes `begin()` below safe to read and leaves no doubt
  // about which kind is meant.
  if (!shape.is_object() || shape.size() != 1)
    return Error("a shape is one of rect, circle, polygon");
  const std::string& kind = shape.begin().key();
  const Json& body = shape.begin().value();
  if (kind == "rect") {
    Rect rect;
    VELMOR_TRY_ASSIGN(auto center, read_number_pair(body, "center"));
    VELMOR_TRY_ASSIGN(auto size, read_number_pair(body, "size"));
    rect.center = Point{center.first, center.second};
    rect.width = size.first;
    rect.height = size.second;
    rect.angle = number_or(body, "angle", 0);
    return RegionShape(rect);
  }
  if (kind == "circle") {
    VELMOR_TRY_ASSIGN(double radius, read_number(body, "radius"));
    VELMOR_TRY_ASSIGN(auto center, read_number_pair(body, "center"));
    // A circle becomes a full ring with equal outer radii: radius 5 gives `outer_rx` and
    // `outer_ry` of 5 and a sweep of 360. The inner radii and the start angle keep the defaults of
    // `RingSector`.
    RingSector ring;
    ring.center = Point{center.first, center.second};
    ring.outer_rx = radius;
    ring.outer_ry = radius;
    ring.sweep = 360;
    return RegionShape(ring);
  }
  if (kind == "ring") {
    VELMOR_TRY_ASSIGN(auto center, read_number_pair(body, "center"));
    VELMOR_TRY_ASSIGN(auto outer, read_number_pair(body, "outer"));
    VELMOR_TRY_ASSIGN(auto inner, read_number_pair(body, "inner"));
    RingSector ring;
    ring.center = Point{center.first, center.second};
    ring.outer_rx = outer.first;
    ring.outer_ry = outer.second;
    ring.inner_rx = inner.first;
    ring.inner_ry = inner.second;
    // Without `start` and `sweep` the ring is a full turn from 0; the center and both radius pairs
    // are required.
    ring.start_angle = number_or(body, "start", 0);
    ring.sweep = number_or(body, "sweep", 360);
    return RegionShape(ring);
  }
  if (kind == "polygon") {
    VELMOR_TRY_ASSIGN(Polygon polygon, read_polygon(body));
    return RegionShape(std::move(polygon));
  }
  return Error(
      fmt::format("`{}` is not a shape; a node draws rect, circle, ring or polygon", kind));
}

}  // namespace

// Gives runs as `[y, x0, x1]` with `x1` exclusive, plus the sum of their lengths.
RegionSpans region_spans(const Region& placed, std::uint32_t width, std::uint32_t height) {
  RegionSpans result;
  // Spans of one row may touch (from different shapes); a run continues across such a seam.
  std::array<std::uint32_t, 3> open{};
  bool is_open = false;
  // Stores the pending run but leaves `is_open` set, so a call must be followed by a new `open` or
  // by the end of the function; otherwise the same run would be stored twice.
  auto close = [&] {
    if (is_open) result.spans.push_back(Json::array({open[0], open[1], open[2]}));
  };
  region_for_each_span(placed, width, height,
                       [&](std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
                         // Empty spans are dropped first; the values are unsigned, so the
                         // subtraction below would wrap if `x1` were smaller.
                         if (x1 <= x0) return;
                         result.pixels += x1 - x0;
                         // Joins a span that starts where the pending run ends on the same row. On
                         // row 4, spans 2 to 5 and 5 to 9 become `[4, 2, 9]`, with 3 + 4 = 7
                         // pixels counted.
                         if (is_open && open[0] == y && open[2] == x0) {
                           open[2] = x1;
                           return;
                         }
                         close();
                         open = {y, x0, x1};
                         is_open = true;
                       });
  // The last run is still pending when the walk ends and would be lost without this call.
  close();
  return result;
}

// Pairs of operation and shape, in the region's own order.
nlohmann::json region_shapes_json(const Region& region) {
  Json pairs = Json::array();
  for (const auto& [op, shape] : region.shapes) {
    pairs.push_back(Json::array({op == ShapeOp::Add ? "add" : "subtract", shape_json(shape)}));
  }
  return pairs;
}

nlohmann::json region_entry_json(const Region& placed, std::uint32_t width, std::uint32_t height) {
  RegionSpans spans = region_spans(placed, width, height);
  Json bounds = nullptr;
  // The bounds are worked out from the region alone, while spans and pixels also depend on the
  // picture size. They stay null when the region has no pixel rectangle.
  if (auto rect = region_pixel_rect(placed)) bounds = {rect->x0, rect->y0, rect->x1, rect->y1};
  return Json{{"bounds", std::move(bounds)},
              {"pixels", spans.pixels},
              {"pose", pose_json(placed.pose)},
              {"shapes", region_shapes_json(placed)},
              {"spans", std::move(spans.spans)}};
}

// Names are compared exactly and the first match wins. The caller gets a copy, pose included, so
// changing it leaves the listed region alone.
Result<Region> decode_region_param(const nlohmann::json& body,
                                   std::span<const NamedRegion> regions) {
  if (!body.is_string()) return Error("`region_param` names a region parameter");
  const auto& name = body.get_ref<const std::string&>();
  for (const NamedRegion& region : regions) {
    if (region.name == name) return region.region;
  }
  return Error(fmt::format("there is no region parameter `{}`", name));
}

Result<Region> decode_region_shapes(const nlohmann::json& body) {
  if (!body.is_array()) return Error("`shapes` is a list");
  Region region;
  region.shapes.reserve(body.size());
  for (const Json& shape : body) {
    VELMOR_TRY_ASSIGN(RegionShape read, read_shape(shape));
    // An answer has no way to ask for subtraction here, and the pose stays at the default of
    // `Region`.
    region.shapes.emplace_back(ShapeOp::Add, std::move(read));
  }
  // An empty list is refused so that finding nothing has one spelling, null.
  if (region.shapes.empty()) {
    return Error("a region with no shapes holds nothing; answer null for nothing found");
  }
  return region;
}

}  // namespace velmor::node_host
