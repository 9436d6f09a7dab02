/*
 * Measures a signed turn from `a` to `b` and its size, in degrees. The mode read at configure time
 * fixes both the ports and the path a run takes: two angle inputs give `value` and `magnitude`,
 * while three points also give a bisector and a fixture at the vertex. Points that cannot form an
 * angle make every output absent with a reason instead of failing the run.
 */
#include "nodes/construct/angle_node.hpp"

#include <cmath>
#include <string>

#include "nodes/construct/construct_inputs.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes::construct {
namespace {

Result<AngleMode> read_angle_mode(const toml::Value& value, toml::Source source) {
  static const toml::EnumReader<AngleMode> reader(
      {{"between_lines", AngleMode::between_lines}, {"three_points", AngleMode::three_points}});
  return reader(value, source);
}

// The direction from the vertex to an arm point, counter-clockwise as the picture is seen.
double arm_direction(Point vertex, Point arm) {
  // Picture y grows downward, so the y difference is taken vertex minus arm: an arm straight above
  // the vertex reads 90.
  return std::atan2(vertex.y - arm.y, arm.x - vertex.x) * kDegreesPerRadian;
}

NodeAnswer three_points(const NodeInputs& inputs) {
  const PointInput a = point_input(inputs, "a");
  const PointInput b = point_input(inputs, "b");
  const PointInput v = point_input(inputs, "vertex");
  NodeAnswer answer;
  const auto refuse = [&](std::string message) {
    static constexpr std::string_view kOutputs[] = {"value", "magnitude", "bisector", "fixture"};
    all_outputs_absent(answer, kOutputs, absent_none(std::move(message)));
    return answer;
  };
  // Comparing both arms with the vertex settles all three, since equal scales also agree with each
  // other.
  if (!same_scale(a.scale(), v.scale()) || !same_scale(b.scale(), v.scale())) {
    return refuse("a, b and vertex were found at different scales (a at " + scale_text(a.scale()) +
                  ", b at " + scale_text(b.scale()) + ", vertex at " + scale_text(v.scale()) +
                  "), so they come from different cameras or calibrations and share no picture "
                  "to measure an angle in. Find all three in one camera's picture.");
  }
  // Each arm is tested on its own, so the message names the one that is too short; `a` is reported
  // first when both are.
  for (const auto& [name, arm] : {std::pair{"a", a.at}, std::pair{"b", b.at}}) {
    const double length = std::hypot(arm.x - v.at.x, arm.y - v.at.y);
    if (!has_direction(length)) {
      return refuse(std::string("arm ") + name + " is " + pixels_text(length) +
                    " px from the vertex, and a ray under 1 px has no direction to measure. "
                    "Wire " +
                    name + " to a point on the arm, away from the corner.");
    }
  }
  const double phi_a = arm_direction(v.at, a.at);
  const double phi_b = arm_direction(v.at, b.at);
  // Normalizing takes the short way across the seam at 180: arms at 170 and -170 differ by -340,
  // which becomes 20.
  const double value = normalize_degrees(phi_b - phi_a);
  // Half the signed turn is added to arm `a`, so the bisector stays inside the corner: 170 + 10 =
  // 180, written as -180.
  const double bisector = normalize_degrees(phi_a + value / 2.0);
  answer.push_back({"value", angle_value(value)});
  answer.push_back({"magnitude", angle_value(std::fabs(value))});
  answer.push_back({"bisector", angle_value(bisector)});
  answer.push_back({"fixture", fixture_value(v.at, bisector)});
  return answer;
}

}  // namespace

Result<AngleParams> read_angle_params(const toml::Value& value, toml::Source source) {
  static const auto reader = toml::RecordReader<AngleParams>("AngleParams")
                                 .optional("mode", &AngleParams::mode, read_angle_mode)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<NodePorts> AngleNode::configure(const toml::Value& params) {
  // The wiring keys are taken out first, because the reader refuses keys it does not know.
  VELMOR_TRY_ASSIGN(const AngleParams settings,
                    read_node_params("angle", params_without_inputs(params, {"a", "b", "vertex"}),
                                     read_angle_params));
  mode_ = settings.mode;
  const ValueType angle = ValueType::f32(Dimension{.angle = 1});
  std::vector<PortDecl> inputs,
      outputs = {output_port("value", angle), output_port("magnitude", angle)};
  if (settings.mode == AngleMode::between_lines) {
    inputs = {input_port("a", angle), input_port("b", angle)};
  } else {
    const ValueType point = ValueType::of(ValueTypeKind::Point);
    inputs = {input_port("a", point), input_port("b", point), input_port("vertex", point)};
    outputs.push_back(output_port("bisector", angle));
    outputs.push_back(output_port("fixture", ValueType::of(ValueTypeKind::Fixture)));
  }
  return node_check_ports(std::move(inputs), std::move(outputs));
}

Result<NodeAnswer> AngleNode::run(const NodeInputs& inputs) {
  if (!mode_) return Error("angle ran without being configured");
  if (*mode_ == AngleMode::three_points) return three_points(inputs);
  // Lines have no front or back, so `magnitude` folds the turn: 10 and 170 give a `value` of 160
  // but a `magnitude` of 20.
  const double turn = number_input(inputs, "b") - number_input(inputs, "a");
  NodeAnswer answer;
  answer.push_back({"value", angle_value(normalize_degrees(turn))});
  answer.push_back({"magnitude", angle_value(fold_line_angle(turn))});
  return answer;
}

std::unique_ptr<Node> new_angle_node() {
  return std::make_unique<AngleNode>();
}

}  // namespace velmor::nodes::construct
