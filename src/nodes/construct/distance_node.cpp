/*
 * Measures the span from `a` to a second point and reports its length, direction, ends and a
 * fixture at its middle. The mode set by configuring decides the extra inputs and, in a run, where
 * the span ends or how radii change its length. A run first checks that both points and the frame
 * share one scale, works in pixels, and converts lengths to millimetres only as they are answered.
 * A scale mismatch makes all outputs absent, while a too short span loses only `angle` and
 * `fixture`.
 */
#include "nodes/construct/distance_node.hpp"

#include <cmath>
#include <string>

#include "nodes/construct/construct_inputs.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes::construct {
namespace {

Result<DistanceMode> read_distance_mode(const toml::Value& value, toml::Source source) {
  static const toml::EnumReader<DistanceMode> reader(
      {{"center_to_center", DistanceMode::center_to_center},
       {"min", DistanceMode::min},
       {"max", DistanceMode::max},
       {"point_to_line", DistanceMode::point_to_line}});
  return reader(value, source);
}

// Has to list each output that `configure` declares, as a scale mismatch marks absent just the
// names found here.
constexpr std::string_view kDistanceOutputs[] = {
    "value", "dx", "dy", "angle", "midpoint", "start_position", "end_position", "fixture"};

Value length_value(double px, const std::optional<double>& k) {
  // The last flag says whether the number is calibrated: 60 px at 0.05 mm/px gives 3 marked true,
  // and with no scale it stays 60 marked false.
  if (k) return Value(Scalar{px * *k, Dimension{.length = 1}, true});
  return Value(Scalar{px, Dimension{.length = 1}, false});
}

}  // namespace

Result<DistanceParams> read_distance_params(const toml::Value& value, toml::Source source) {
  static const auto reader = toml::RecordReader<DistanceParams>("DistanceParams")
                                 .optional("mode", &DistanceParams::mode, read_distance_mode)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<NodePorts> DistanceNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(const DistanceParams settings,
                    read_node_params("distance",
                                     params_without_inputs(params, {"image", "a", "b", "a_radius",
                                                                    "b_radius", "b_angle"}),
                                     read_distance_params));
  mode_ = settings.mode;
  const ValueType point = ValueType::of(ValueTypeKind::Point);
  const ValueType length = ValueType::f32(Dimension{.length = 1});
  const ValueType angle = ValueType::f32(Dimension{.angle = 1});
  std::vector<PortDecl> inputs = {input_port("image", ValueType::of(ValueTypeKind::Image)),
                                  input_port("a", point), input_port("b", point)};
  // The radii and the line's angle are ports only in the modes that read them in `run`.
  if (settings.mode == DistanceMode::min || settings.mode == DistanceMode::max) {
    inputs.push_back(input_port("a_radius", length));
    inputs.push_back(input_port("b_radius", length));
  } else if (settings.mode == DistanceMode::point_to_line) {
    inputs.push_back(input_port("b_angle", angle));
  }
  std::vector<PortDecl> outputs = {output_port("value", length),
                                   output_port("dx", length),
                                   output_port("dy", length),
                                   output_port("angle", angle),
                                   output_port("midpoint", point),
                                   output_port("start_position", point),
                                   output_port("end_position", point),
                                   output_port("fixture", ValueType::of(ValueTypeKind::Fixture))};
  return node_check_ports(std::move(inputs), std::move(outputs));
}

Result<NodeAnswer> DistanceNode::run(const NodeInputs& inputs) {
  if (!mode_) return Error("distance ran without being configured");
  VELMOR_TRY_ASSIGN(const Image* frame, input_image(inputs, "image"));
  const std::optional<double>& k = frame->mm_per_px;
  const PointInput a = point_input(inputs, "a");
  const PointInput b = point_input(inputs, "b");
  NodeAnswer answer;
  if (!same_scale(a.scale(), b.scale())) {
    all_outputs_absent(
        answer, kDistanceOutputs,
        absent_none("a and b were found at different scales (" + scale_text(a.scale()) + " and " +
                    scale_text(b.scale()) +
                    "), so they come from different cameras or calibrations and the distance "
                    "between them is a length in neither. Measure each in its own camera and "
                    "compare the results."));
    return answer;
  }
  // Testing `a` alone is enough here, because `b` was just found to share its scale.
  if (!same_scale(a.scale(), k)) {
    all_outputs_absent(answer, kDistanceOutputs,
                       absent_none("a and b were found at " + scale_text(a.scale()) +
                                   " and the frame wired as `image` is " + scale_text(k) +
                                   ", so the frame would scale the answer by the ratio of the "
                                   "two. Wire the frame the points were found in."));
    return answer;
  }

  const Point A = a.at;
  Point E = b.at;
  if (*mode_ == DistanceMode::point_to_line) {
    const double t = number_input(inputs, "b_angle") * kRadiansPerDegree;
    // Projects `A` onto the line through `b`, whose direction is (cos t, -sin t) because y grows
    // downward. With `b` at (10, 10), an angle of 90 and `A` at (13, 4), d is 6 and `E` is (10,
    // 4), 3 px from `A`.
    const double d = (A.x - b.at.x) * std::cos(t) - (A.y - b.at.y) * std::sin(t);
    E = {b.at.x + d * std::cos(t), b.at.y - d * std::sin(t)};
  }
  const double s = std::hypot(E.x - A.x, E.y - A.y);
  double distance = s;
  if (*mode_ == DistanceMode::min || *mode_ == DistanceMode::max) {
    double ra = number_input(inputs, "a_radius"), rb = number_input(inputs, "b_radius");
    // A radius on a calibrated frame is in millimetres; the span is in pixels.
    if (k && *k != 0.0) {
      ra /= *k;
      rb /= *k;
    }
    // A 100 px span with two radii of 20 px gives 60 for `min` and 140 for `max`; `min` turns
    // negative once the circles overlap.
    distance = *mode_ == DistanceMode::min ? s - ra - rb : s + ra + rb;
  }

  const Units view = image_view(*frame);
  const Point mid{(A.x + E.x) / 2.0, (A.y + E.y) / 2.0};
  answer.push_back({"value", length_value(distance, k)});
  // Both components run from centre to centre even when radii are given, and `dy` is positive down
  // the picture, while the angle counts up as positive.
  answer.push_back({"dx", length_value(E.x - A.x, k)});
  answer.push_back({"dy", length_value(E.y - A.y, k)});
  Value direction_angle, fixture;
  // Tests the span `s`, not `distance`: circles that touch still have a direction between their
  // centres.
  if (!has_direction(s)) {
    direction_angle = absent_none(std::string("a and ") +
                                  (*mode_ == DistanceMode::point_to_line ? "the line" : "b") +
                                  " are " + pixels_text(s) +
                                  " px apart, and a span under 1 px has no direction. The "
                                  "distance is measured; which way it points is not.");
    fixture = direction_angle;
  } else {
    const double bearing = bearing_degrees(E.x - A.x, E.y - A.y);
    direction_angle = angle_value(bearing);
    fixture = fixture_value(mid, bearing);
  }
  answer.push_back({"angle", std::move(direction_angle)});
  answer.push_back({"midpoint", Value(PointValue{mid, view})});
  answer.push_back({"start_position", Value(PointValue{A, view})});
  answer.push_back({"end_position", Value(PointValue{E, view})});
  answer.push_back({"fixture", std::move(fixture)});
  return answer;
}

std::unique_ptr<Node> new_distance_node() {
  return std::make_unique<DistanceNode>();
}

}  // namespace velmor::nodes::construct
