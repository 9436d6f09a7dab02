/*
 * Turns a TOML value into a Region. A table's keys are first checked against the full list of
 * names, then the value is read twice, once for the region's own keys and once as a single inline
 * shape. The shapes come from either the list or the inline shape, each built by shape_from_spec,
 * which checks the fields that its kind and mode need. Reading failures are rebuilt by
 * reading_error, while errors in a shape keep their own text.
 */
#include "geometry/region_parse.hpp"

#include <algorithm>
#include <cmath>

#include "base/text.hpp"
#include "toml/record.hpp"

namespace velmor {
namespace {

using toml::RecordReader;

// Built on first use and kept for the whole run, as the other readers are; by_reference depends on
// that lifetime.
const auto& xy_reader() {
  static const auto reader = RecordReader<XY>("XY")
                                 .required("x", &XY::x, toml::read_f64)
                                 .required("y", &XY::y, toml::read_f64);
  return reader;
}

const auto& size_reader() {
  static const auto reader = RecordReader<Size>("Size")
                                 .required("width", &Size::width, toml::read_f64)
                                 .required("height", &Size::height, toml::read_f64);
  return reader;
}

// The returned function holds a reference to the reader, not a copy, so pass only objects that
// outlive it, such as the static readers here.
auto by_reference(const auto& reader) {
  return [&reader](const toml::Value& value, toml::Source source) { return reader(value, source); };
}

const auto& op_reader() {
  static const toml::EnumReader<ShapeOp> reader(
      {{"add", ShapeOp::Add}, {"subtract", ShapeOp::Subtract}});
  return reader;
}

// Every key is optional here because the ones a shape needs depend on its kind and mode;
// shape_from_spec reports what is absent. A new key also belongs in region_keys, or region_parse
// rejects it before this reader runs.
const auto& shape_reader() {
  static const auto reader =
      RecordReader<ShapeSpec>("ShapeSpec")
          .optional("kind", &ShapeSpec::kind, toml::read_string)
          .optional("op", &ShapeSpec::op, by_reference(op_reader()))
          .optional("mode", &ShapeSpec::mode, toml::read_string)
          .optional("center", &ShapeSpec::center, by_reference(xy_reader()))
          .optional("size", &ShapeSpec::size, by_reference(size_reader()))
          .optional("top_left", &ShapeSpec::top_left, by_reference(xy_reader()))
          .optional("bottom_right", &ShapeSpec::bottom_right, by_reference(xy_reader()))
          .optional("angle", &ShapeSpec::angle, toml::read_f64)
          .optional("points", &ShapeSpec::points, toml::sequence_of(by_reference(xy_reader())))
          .optional("inner_size", &ShapeSpec::inner_size, by_reference(size_reader()))
          .optional("radius", &ShapeSpec::radius, toml::read_f64)
          .optional("thickness", &ShapeSpec::thickness, toml::read_f64)
          .optional("start_angle", &ShapeSpec::start_angle, toml::read_f64)
          .optional("sweep", &ShapeSpec::sweep, toml::read_f64);
  return reader;
}

// The region's own keys; the rest of the table is read as the inline shape.
const auto& region_reader() {
  static const auto reader =
      RecordReader<RegionSpec>("RegionSpec")
          .optional("shape", &RegionSpec::shape, toml::sequence_of(by_reference(shape_reader())))
          .optional("relative_to", &RegionSpec::relative_to, toml::read_string)
          .optional("replicate", &RegionSpec::replicate, toml::read_string);
  return reader;
}

Point point_of(const XY& xy) {
  return Point{xy.x, xy.y};
}

// Rebuilds the error from its root alone, so that reading failures share one kind and one context.
Error reading_error(const Error& error) {
  return Error(error.root(), ErrorKind::TomlRecord).context("parsing region");
}

}  // namespace

// The keys of shape_reader and region_reader together, since an inline shape shares its table with
// the region's own keys.
const std::vector<std::string>& region_keys() {
  static const std::vector<std::string> keys = {
      "op",           "kind",  "mode",   "center",      "size",     "top_left",
      "bottom_right", "angle", "points", "inner_size",  "radius",   "thickness",
      "start_angle",  "sweep", "shape",  "relative_to", "replicate"};
  return keys;
}

// Converts one shape and returns its op beside it, because a region combines its shapes by op and
// order. The first missing field ends the conversion with an error.
Result<std::pair<ShapeOp, RegionShape>> shape_from_spec(const ShapeSpec& spec) {
  const ShapeOp op = spec.op;
  if (!spec.kind) {
    return Error("a shape must name its `kind` (rect | ring_sector | polygon | arc | freehand)");
  }
  const std::string& kind = *spec.kind;
  if (kind == "rect") {
    const std::string mode = spec.mode.value_or("center_size_angle");
    Rect rect;
    // Set before the mode is looked at, so it applies in each mode. The rectangle turns about its
    // centre, so the corner modes name the corners before the turn.
    rect.angle = spec.angle;
    if (mode == "center_size_angle") {
      if (!spec.center) return Error("rect needs `center`");
      if (!spec.size) return Error("rect needs `size`");
      rect.center = point_of(*spec.center);
      rect.width = spec.size->width;
      rect.height = spec.size->height;
    } else if (mode == "top_left_size") {
      if (!spec.top_left) return Error("rect needs `top_left`");
      if (!spec.size) return Error("rect needs `size`");
      // Top left (10,20) with size 30 x 40 gives the centre (25,40).
      rect.center =
          Point{spec.top_left->x + spec.size->width / 2, spec.top_left->y + spec.size->height / 2};
      rect.width = spec.size->width;
      rect.height = spec.size->height;
    } else if (mode == "top_left_bottom_right") {
      if (!spec.top_left) return Error("rect needs `top_left`");
      if (!spec.bottom_right) return Error("rect needs `bottom_right`");
      const XY& a = *spec.top_left;
      const XY& b = *spec.bottom_right;
      // The corners may come in either order, thanks to the abs below: (30,40) and (10,20) give
      // centre (20,30) and size 20 x 20.
      rect.center = Point{(a.x + b.x) / 2, (a.y + b.y) / 2};
      rect.width = std::abs(b.x - a.x);
      rect.height = std::abs(b.y - a.y);
    } else {
      return Error("unknown rect mode '" + mode +
                   "' (center_size_angle | top_left_size | top_left_bottom_right)");
    }
    return std::make_pair(op, RegionShape(rect));
  }
  if (kind == "ring_sector") {
    if (!spec.center) return Error("ring_sector needs `center`");
    if (!spec.size) return Error("ring_sector needs `size`");
    RingSector ring;
    ring.center = point_of(*spec.center);
    // `size` is the full width and height, so it is halved into radii.
    ring.outer_rx = spec.size->width / 2;
    ring.outer_ry = spec.size->height / 2;
    if (spec.inner_size) {
      ring.inner_rx = spec.inner_size->width / 2;
      ring.inner_ry = spec.inner_size->height / 2;
    }
    ring.start_angle = spec.start_angle.value_or(0);
    ring.sweep = spec.sweep.value_or(360);
    return std::make_pair(op, RegionShape(ring));
  }
  if (kind == "arc") {
    if (!spec.center) return Error("arc needs `center`");
    if (!spec.radius) return Error("arc needs `radius`");
    if (!spec.thickness) return Error("arc needs `thickness`");
    // Written as !(x > 0) so that NaN is refused along with zero and negatives.
    if (!(*spec.radius > 0)) return Error("arc radius must be positive");
    if (!(*spec.thickness > 0)) return Error("arc thickness must be positive");
    RingSector ring;
    ring.center = point_of(*spec.center);
    // The radius runs along the middle of the band: radius 10 and thickness 4 give 12 outside and
    // 8 inside. Radius 3 and thickness 8 would give -1 inside, so it stops at 0, which leaves no
    // hole.
    ring.outer_rx = ring.outer_ry = *spec.radius + *spec.thickness / 2;
    ring.inner_rx = ring.inner_ry = std::max(*spec.radius - *spec.thickness / 2, 0.0);
    ring.start_angle = spec.start_angle.value_or(0);
    ring.sweep = spec.sweep.value_or(360);
    return std::make_pair(op, RegionShape(ring));
  }
  if (kind == "polygon" || kind == "freehand") {
    if (!spec.points) return Error("polygon needs `points`");
    // With fewer points polygon_contains would answer false everywhere.
    if (spec.points->size() < 3) {
      return Error("a " + kind + " needs at least 3 points, got " +
                   std::to_string(spec.points->size()));
    }
    Polygon polygon;
    polygon.points.reserve(spec.points->size());
    for (const XY& p : *spec.points) polygon.points.push_back(point_of(p));
    return std::make_pair(op, RegionShape(std::move(polygon)));
  }
  return Error("unknown shape kind '" + kind + "' (rect | ring_sector | polygon | arc | freehand)");
}

Result<Region> region_parse(const toml::Value& value) {
  if (value.is_table()) {
    const toml::Table& table = value.as_table();
    const auto& keys = region_keys();
    // Each reader knows only part of the keys, so a misspelled one is caught here, against all of
    // them. A value that is not a table is left to the readers.
    for (std::size_t i : table.sorted()) {
      const std::string& key = table.key(i);
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      return Error("`" + key +
                   "` is not part of a region. A region is one inline shape, or a list of "
                   "`[[\u2026region.shape]]` entries each with an `op` of `add` or "
                   "`subtract`.\nKnown keys: " +
                   join_texts(keys, ", ") + ".");
    }
  }
  auto spec = toml::read_settings(value, region_reader());
  if (!spec.ok()) return reading_error(spec.error());
  auto inline_shape = toml::read_settings(value, shape_reader());
  if (!inline_shape.ok()) return reading_error(inline_shape.error());
  RegionSpec& region_spec = spec.value();
  region_spec.inline_shape = std::move(inline_shape).value();

  if (region_spec.relative_to && region_spec.replicate) {
    return Error("this region has both `relative_to = \"" + *region_spec.relative_to +
                 "\"` and `replicate = \"" + *region_spec.replicate +
                 "\"`. `replicate` already hangs one region on each fixture in its list, so keep "
                 "that one, and name the list of the fixtures you want it on.");
  }
  Region region;
  if (!region_spec.shape.empty()) {
    // `kind` alone marks an inline shape as present.
    if (region_spec.inline_shape.kind) {
      return Error("a region has either an inline shape or a [[shape]] list, not both");
    }
    // List order is kept because later shapes override earlier ones. The index in the error counts
    // from 0.
    for (std::size_t i = 0; i < region_spec.shape.size(); ++i) {
      auto pair = shape_from_spec(region_spec.shape[i]);
      if (!pair.ok()) {
        return std::move(pair).error().context("in region shape[" + std::to_string(i) + "]");
      }
      region.shapes.push_back(std::move(pair).value());
    }
  } else {
    // An empty list counts as no list, so a table with neither form fails on the missing `kind`. A
    // region returned from here therefore has at least one shape.
    VELMOR_TRY_ASSIGN(auto shape, shape_from_spec(region_spec.inline_shape));
    region.shapes.push_back(std::move(shape));
  }
  // The names are passed on unresolved, and the pose keeps its default.
  region.relative_to = std::move(region_spec.relative_to);
  region.replicate = std::move(region_spec.replicate);
  return region;
}

}  // namespace velmor
