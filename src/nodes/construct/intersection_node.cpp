/*
 * Crosses two lines, each given as a point and an angle in degrees, and answers with the crossing,
 * the angle between them, a frame facing into the corner, and each line as a record. configure
 * keeps min_angle, without which run refuses to work. In run, points at different scales make all
 * outputs absent, lines too near parallel leave only the angle, and a point too close to the
 * crossing costs only the fixture. Angles turn against the picture's downward y, so sines enter
 * the y terms negated.
 */
#include "nodes/construct/intersection_node.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "base/number_text.hpp"
#include "nodes/construct/construct_inputs.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes::construct {
namespace {

// The order matters: for lines too near parallel, run gives `point` and `angle` itself and marks
// the rest absent from index 2 on.
constexpr std::string_view kIntersectionOutputs[] = {"point", "angle", "fixture", "a_line",
                                                     "b_line"};

}  // namespace

Result<IntersectionParams> read_intersection_params(const toml::Value& value, toml::Source source) {
  static const auto reader =
      toml::RecordReader<IntersectionParams>("IntersectionParams")
          .optional("min_angle", &IntersectionParams::min_angle, toml::read_f64)
          .refuse_unknown_fields();
  return reader(value, source);
}

ValueType line_record_type() {
  const ValueType point = ValueType::of(ValueTypeKind::Point);
  return ValueType::record({{"start_position", point}, {"end_position", point}});
}

// Both positions are plain Points, so swapped arguments would still compile: `crossing` is passed
// first but written as the end.
Value line_record(const Units& units, Point crossing, Point start) {
  Record record;
  record.fields.push_back({"start_position", Value(PointValue{start, units})});
  record.fields.push_back({"end_position", Value(PointValue{crossing, units})});
  return Value(std::move(record));
}

Result<NodePorts> IntersectionNode::configure(const toml::Value& params) {
  // The wiring keys are taken out first, because the settings reader refuses fields it does not
  // know.
  VELMOR_TRY_ASSIGN(
      const IntersectionParams settings,
      read_node_params("intersection",
                       params_without_inputs(params, {"a_point", "a_angle", "b_point", "b_angle"}),
                       read_intersection_params));
  // The negated range also refuses NaN, which fails both comparisons. A limit above zero lets run
  // turn parallel lines away before it divides by D.
  if (!(settings.min_angle > 0.0 && settings.min_angle < 90.0)) {
    return Error(
        "min_angle is how far from parallel two lines must be for their crossing to be a "
        "measurement, in degrees, so it lies in 0..90; got " +
        number_text(settings.min_angle));
  }
  min_angle_ = settings.min_angle;
  const ValueType point = ValueType::of(ValueTypeKind::Point);
  const ValueType angle = ValueType::f32(Dimension{.angle = 1});
  std::vector<PortDecl> inputs = {input_port("a_point", point), input_port("a_angle", angle),
                                  input_port("b_point", point), input_port("b_angle", angle)};
  std::vector<PortDecl> outputs = {output_port("point", point), output_port("angle", angle),
                                   output_port("fixture", ValueType::of(ValueTypeKind::Fixture)),
                                   output_port("a_line", line_record_type()),
                                   output_port("b_line", line_record_type())};
  return node_check_ports(std::move(inputs), std::move(outputs));
}

Result<NodeAnswer> IntersectionNode::run(const NodeInputs& inputs) {
  if (!min_angle_) return Error("intersection ran without being configured");
  const PointInput a = point_input(inputs, "a_point");
  const PointInput b = point_input(inputs, "b_point");
  NodeAnswer answer;
  if (!same_scale(a.scale(), b.scale())) {
    all_outputs_absent(
        answer, kIntersectionOutputs,
        absent_none("a_point and b_point were found at different scales (" + scale_text(a.scale()) +
                    " and " + scale_text(b.scale()) +
                    "), so they come from different cameras or calibrations and their lines do "
                    "not share a picture to cross in"));
    return answer;
  }
  const double theta_a = number_input(inputs, "a_angle");
  const double theta_b = number_input(inputs, "b_angle");
  const double d = fold_line_angle(theta_b - theta_a);
  if (d < *min_angle_) {
    const Value refused = absent_none(fmt::format(
        "the two lines are {:.3f}° apart, under min_angle {:.2f}°. They do cross, a long way "
        "outside the sensor, and that crossing moves by metres when either line moves by a "
        "pixel -- so it is arithmetic rather than a measurement.",
        d, *min_angle_));
    answer.push_back({"point", refused});
    answer.push_back({"angle", angle_value(d)});
    all_outputs_absent(answer, std::span(kIntersectionOutputs).subspan(2), refused);
    return answer;
  }

  const double ta = theta_a * kRadiansPerDegree, tb = theta_b * kRadiansPerDegree;
  const Point ua{std::cos(ta), -std::sin(ta)}, ub{std::cos(tb), -std::sin(tb)};
  // Setting a + t * ua equal to a point on line b and solving for t gives N / D, where D is sin(tb
  // - ta). For a at (0, 10) with angle 0 and b at (5, 0) with angle 90, N = 5 and D = 1, so t = 5
  // and P = (5, 10).
  const double D = std::cos(ta) * std::sin(tb) - std::sin(ta) * std::cos(tb);
  const double N = (b.at.x - a.at.x) * std::sin(tb) + (b.at.y - a.at.y) * std::cos(tb);
  const double t = N / D;
  const Point P{a.at.x + t * std::cos(ta), a.at.y - t * std::sin(ta)};

  answer.push_back({"point", Value(PointValue{P, a.units})});
  answer.push_back({"angle", angle_value(d)});
  // Signed distances along each line from P to that line's own point; in the example above ea = -5
  // and eb = 10.
  const double ea = (a.at.x - P.x) * ua.x + (a.at.y - P.y) * ua.y;
  const double eb = (b.at.x - P.x) * ub.x + (b.at.y - P.y) * ub.y;
  if (!has_direction(std::fabs(ea)) || !has_direction(std::fabs(eb))) {
    // When both points are too close, a_point is the one named.
    const bool a_short = !has_direction(std::fabs(ea));
    const char* name = a_short ? "a_point" : "b_point";
    answer.push_back(
        {"fixture",
         absent_none(std::string(name) + " is " + pixels_text(std::fabs(a_short ? ea : eb)) +
                     " px from the crossing along its line, so it is on neither side of it and "
                     "does not say which of the four corners is the part's. Wire " +
                     name + " to a point on the line away from the corner.")});
  } else {
    // Each ray must run from the crossing towards its line's own point, so a negative distance
    // adds half a turn: ea = -5 with theta_a = 0 gives 180. The fixture faces rho_a plus half the
    // turn from there to rho_b.
    const double rho_a = ea > 0 ? theta_a : normalize_degrees(theta_a + 180.0);
    const double rho_b = eb > 0 ? theta_b : normalize_degrees(theta_b + 180.0);
    const double facing = normalize_degrees(rho_a + normalize_degrees(rho_b - rho_a) / 2.0);
    answer.push_back({"fixture", fixture_value(P, facing)});
  }
  // The crossing itself is sound here, so both lines are given even when the fixture is absent.
  answer.push_back({"a_line", line_record(a.units, P, a.at)});
  answer.push_back({"b_line", line_record(a.units, P, b.at)});
  return answer;
}

std::unique_ptr<Node> new_intersection_node() {
  return std::make_unique<IntersectionNode>();
}

}  // namespace velmor::nodes::construct
