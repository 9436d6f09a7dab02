/*
 * Finds edge points inside a region of the picture, fits a line, a circle or an arc to them and
 * answers the measurements. `configure` turns the parameters into a state that `run` only reads.
 * Each run places the region for its frame, extracts the points, passes them to `fit_shape` and
 * lets `fit_answers` fill the ports. A fit that fails is still an answer, with `found` false,
 * while a missing image or a failed extraction ends the run with an error. The ports declared, the
 * names in `kMeasurements` and the answers pushed have to agree.
 */
#include "nodes/measure/fit_geometry_node.hpp"

#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "geometry/region_geometry.hpp"
#include "geometry/region_parse.hpp"
#include "nodes/construct/construct_inputs.hpp"
#include "nodes/edge_params.hpp"
#include "nodes/logging/result_log_files.hpp"
#include "nodes/measure/measure_values.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes::fit_geometry {
namespace {

// The ports that turn absent when the fit fails. `found` and `region` are left out because they
// are answered either way.
constexpr const char* kMeasurements[] = {
    "center", "radius",    "diameter",   "length",   "angle",       "sweep",   "from",
    "to",     "fit_error", "form_error", "coverage", "point_count", "fixture", "outline"};

std::string_view build_name(CircleBuild build) {
  switch (build) {
    case CircleBuild::best:
      return "Best";
    case CircleBuild::inner:
      return "Inner";
    case CircleBuild::outer:
      return "Outer";
  }
  return "Best";
}

Result<NodePorts> fit_geometry_ports(const FitGeometryState& state) {
  std::vector<PortDecl> inputs = {input_port("image", ValueType::of(ValueTypeKind::Image))};
  // The fixture input exists only when the region is drawn relative to something; otherwise the
  // node has the image alone.
  if (state.region.relative_to) inputs.push_back(region_fixture_port());
  const ValueType length = ValueType::f32(Dimension{.length = 1});
  const ValueType angle = ValueType::f32(Dimension{.angle = 1});
  const ValueType point = ValueType::of(ValueTypeKind::Point);
  std::vector<PortDecl> outputs = {
      output_port("found", ValueType::of(ValueTypeKind::Bool)),
      output_port("center", point),
      output_port("radius", length),
      output_port("diameter", length),
      output_port("length", length),
      output_port("angle", angle),
      output_port("sweep", angle),
      output_port("from", point),
      output_port("to", point),
      output_port("fit_error", length),
      output_port("form_error", length),
      output_port("coverage", ValueType::f32()),
      output_port("point_count", ValueType::f32(Dimension{.count = 1})),
      output_port("fixture", ValueType::of(ValueTypeKind::Fixture)),
      output_port("outline", ValueType::of(ValueTypeKind::Region)),
      output_port("region", ValueType::of(ValueTypeKind::Region)),
  };
  return node_check_ports(std::move(inputs), std::move(outputs));
}

// The middle of a drawn shape in its own coordinates.
Point shape_middle(const RegionShape& shape) {
  if (const auto* rect = std::get_if<Rect>(&shape)) return rect->center;
  if (const auto* ring = std::get_if<RingSector>(&shape)) return ring->center;
  const auto& corners = std::get<Polygon>(shape).points;
  // Without this an empty polygon would divide zero by zero and give a centre that is not a
  // number.
  if (corners.empty()) return {0, 0};
  double sx = 0, sy = 0;
  for (const Point& p : corners) {
    sx += p.x;
    sy += p.y;
  }
  const auto n = static_cast<double>(corners.size());
  // The mean of the corners, not the centre of the area. Corners (0,0), (4,0), (4,2) and (0,2)
  // give (2,1), but extra corners along one side pull the result towards that side.
  return {sx / n, sy / n};
}

// "a circle fit has no start": the geometry's and the answer's names in lower case.
Value not_applicable(FitShape geometry, std::string_view word) {
  return absent_not_applicable(ascii_lower("a " + std::string(fit_shape_name(geometry)) +
                                           " fit has no " + std::string(word)));
}

Value angle_value(double degrees) {
  return plain_number(degrees, Dimension{.angle = 1});
}

}  // namespace

Result<FitGeometryState> configure_fit_geometry(const toml::Value& params) {
  // Looked at before the general reader so that this explanation is the one the user gets.
  // Anything that is not a table or not a string passes on to the reader.
  if (params.is_table()) {
    const toml::Value* geometry = params.as_table().find("geometry");
    if (geometry != nullptr && geometry->is_string() && geometry->as_string() == "ellipse") {
      return Error(
          "`ellipse` is not built yet. It is a conic fit rather than a variation on the circle "
          "fit. A round feature seen at an angle is usually better handled by correcting the "
          "perspective at the source (`image_correct`) and fitting a circle.");
    }
  }
  VELMOR_TRY_ASSIGN(
      Params settings,
      read_node_params("fit_geometry", params, [](const toml::Value& value, toml::Source source) {
        return Params::deserialize(value, source);
      }));
  VELMOR_CHECK(settings.edges.validate());
  // Written as a negated comparison so that NaN is refused too; `<= 0` would let it through.
  if (!(settings.fit_distance_max > 0)) {
    return Error("fit_distance_max is a distance in pixels, so it must be positive; got " +
                 number_text(settings.fit_distance_max));
  }
  if (settings.geometry == FitShape::line && settings.build != CircleBuild::best) {
    return Error("`build = " + std::string(build_name(settings.build)) +
                 "` asks for the largest circle that fits inside the edgels, or the smallest that "
                 "contains them. A line has no inside. Fit a `circle` or an `arc`, or leave "
                 "`build` at `best`.");
  }
  // Parsed once here, so a malformed region is refused at configuration and each frame starts from
  // the parsed shape.
  VELMOR_TRY_ASSIGN(Region region, with_fixed_context(region_parse(settings.region),
                                                      "parsing fit_geometry region"));
  return FitGeometryState{std::move(settings), std::move(region)};
}

// Picks what edge polarity is judged against from the first added shape; shapes with another
// operation are skipped. Circles and arcs use that shape's middle, moved into the picture by the
// pose. A line needs a direction, which only a rectangle supplies. In the remaining cases the
// default reference is returned.
imaging::EdgeReference polarity_reference(const Region& placed, FitShape geometry) {
  const RegionShape* first = nullptr;
  for (const auto& [op, shape] : placed.shapes) {
    if (op == ShapeOp::Add) {
      first = &shape;
      break;
    }
  }
  if (first == nullptr) return {};
  if (geometry != FitShape::line) {
    return imaging::EdgeReference::from_centre(transform_apply(placed.pose, shape_middle(*first)));
  }
  const auto* rect = std::get_if<Rect>(first);
  if (rect == nullptr) return {};
  // The rectangle's angle is in its own coordinates, so the pose's angle is added before
  // converting to radians. A total of 0 degrees gives the direction (0, 1), and 90 degrees gives
  // (1, 0).
  const double a = (transform_angle(placed.pose) + rect->angle) * construct::kRadiansPerDegree;
  return imaging::EdgeReference::along({std::sin(a), std::cos(a)});
}

NodeAnswer fit_answers(const Result<ShapeFit>& result, FitShape geometry, const Image& picture,
                       Region placed) {
  NodeAnswer answer;
  if (!result.ok()) {
    answer.push_back({"found", Value(false)});
    // Each measurement carries the text of the fit's error, so whoever reads any of these ports
    // sees why there is no value.
    const Value none = absent_none(result.error().text());
    for (const char* port : kMeasurements) answer.push_back({port, none});
    answer.push_back({"region", Value(std::move(placed))});
    return answer;
  }
  const ShapeFit& fit = result.value();
  const bool line = geometry == FitShape::line;
  // The fit's angle in the fixture's range; 0 for a shape that has none.
  const bool has_angle = fit.angle.has_value();
  // Normalized once, so that the `angle` port, the fixture and the start of an arc's outline share
  // one number.
  const double named = has_angle ? construct::normalize_degrees(*fit.angle) : 0.0;
  answer.push_back({"found", Value(true)});
  answer.push_back({"center", point_value(fit.center, picture)});
  // A measurement the shape does not have is answered as not applicable, which keeps it apart from
  // the absence given when the fit fails.
  answer.push_back({"radius", fit.radius ? length_value(*fit.radius, picture)
                                         : not_applicable(geometry, "radius")});
  answer.push_back({"diameter", fit.radius ? length_value(2 * *fit.radius, picture)
                                           : not_applicable(geometry, "diameter")});
  answer.push_back({"length", fit.length ? length_value(*fit.length, picture)
                                         : not_applicable(geometry, "length")});
  answer.push_back({"angle", has_angle ? angle_value(named) : not_applicable(geometry, "angle")});
  answer.push_back(
      {"sweep", fit.sweep ? angle_value(*fit.sweep) : not_applicable(geometry, "sweep")});
  answer.push_back(
      {"from", fit.from ? point_value(*fit.from, picture) : not_applicable(geometry, "start")});
  answer.push_back(
      {"to", fit.to ? point_value(*fit.to, picture) : not_applicable(geometry, "end")});
  answer.push_back({"fit_error", length_value(fit.fit_error, picture)});
  answer.push_back({"form_error", length_value(fit.form_error, picture)});
  answer.push_back({"coverage", plain_number(fit.coverage)});
  answer.push_back({"point_count", count_value(fit.point_count)});
  Fixture fixture;
  fixture.x = fit.center.x;
  fixture.y = fit.center.y;
  fixture.angle = named;
  // A shape without an angle leaves the fixture at 0 degrees, and this flag tells that 0 from a
  // measured one.
  fixture.ambiguous = !has_angle;
  answer.push_back({"fixture", Value(std::move(fixture))});
  Region outline;
  if (line) {
    // The line is drawn as a rectangle of zero height with the fit's length. Its angle is
    // dereferenced without a test, so `fit_shape` must supply one for each line.
    outline = region_from_shape(Rect{fit.center, fit.length.value_or(0.0), 0.0, *fit.angle});
  } else {
    const double r = fit.radius.value_or(0.0);
    // The four radii are equal, so the ring has no thickness and traces just the fitted curve, a
    // full turn unless the fit has a sweep.
    RingSector ring{fit.center, r, r, r, r, 0.0, 360.0};
    if (fit.sweep) {
      // An arc's angle points at its middle, so half the sweep is taken off to reach the start: 90
      // degrees with a sweep of 60 runs from 60 to 120. The start can be negative, as with 10 and
      // 60, which gives -20.
      ring.start_angle = named - *fit.sweep / 2;
      ring.sweep = *fit.sweep;
    }
    outline = region_from_shape(ring);
  }
  answer.push_back({"outline", Value(std::move(outline))});
  answer.push_back({"region", Value(std::move(placed))});
  return answer;
}

Result<NodePorts> FitGeometryNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(FitGeometryState state,
                    configure_fit_geometry(params_without_inputs(params, {"image"})));
  VELMOR_TRY_ASSIGN(NodePorts ports, fit_geometry_ports(state));
  // Stored last, so a configuration refused earlier leaves the previous state as it was.
  state_ = std::move(state);
  return ports;
}

Result<NodeAnswer> FitGeometryNode::run(const NodeInputs& inputs) {
  if (!state_) return Error("fit_geometry ran without being configured");
  VELMOR_TRY_ASSIGN(const Image* picture, input_image(inputs, "image"));
  const Params& params = state_->params;
  Region placed = region_for_frame(state_->region, inputs);
  VELMOR_TRY_ASSIGN(const std::vector<imaging::EdgePoint> edges,
                    imaging::extract_edge_points(picture->frame, placed, params.edges,
                                                 polarity_reference(placed, params.geometry)));
  std::vector<Point> points;
  points.reserve(edges.size());
  for (const imaging::EdgePoint& e : edges) points.push_back({e.x, e.y});
  // The request points at `placed`, so the region may be moved into the answers only after
  // `fit_shape` has returned.
  const FitRequest request{params.geometry, params.build, params.fit_distance_max,
                           imaging::smoothing_radius(params.edges.smoothness), &placed};
  const Result<ShapeFit> fit = fit_shape(request, points);
  return fit_answers(fit, params.geometry, *picture, std::move(placed));
}

std::unique_ptr<Node> new_fit_geometry_node() {
  return std::make_unique<FitGeometryNode>();
}

}  // namespace velmor::nodes::fit_geometry
