/*
 * Turns a point in pixels into x, y, z and rz in a robot's frame, plus a pose string in the chosen
 * controller's syntax. configure stores the settings, and run refuses to work without them. run
 * scales the point to millimetres, mirrors, rotates and shifts it in that order, then hands the
 * numbers to pose_text. That builds the tool's rotation matrix and, for the ur and abb
 * conventions, takes a quaternion from it. An uncalibrated point or a number that is not finite
 * leaves all the outputs absent, with the reason.
 */
#include "nodes/construct/robot_frame_node.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <utility>

#include "base/number_text.hpp"
#include "nodes/construct/construct_inputs.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes::robot_frame {
namespace {

using construct::kDegreesPerRadian;
using construct::kRadiansPerDegree;

// The floating-point sine of a half turn.
constexpr double kHalfTurnSine = 1.2246467991473532e-16;

Result<RobotConvention> read_convention(const toml::Value& value, toml::Source source) {
  static const toml::EnumReader<RobotConvention> reader({{"ur", RobotConvention::ur},
                                                         {"abb", RobotConvention::abb},
                                                         {"kuka", RobotConvention::kuka},
                                                         {"fanuc", RobotConvention::fanuc}});
  return reader(value, source);
}

// Rounded to `decimals` places, halves away from zero, in shortest form; -0 is written 0.
std::string rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  double r = std::round(value * scale) / scale;
  // Minus zero compares equal to zero, so this assignment drops the sign: -0.000001 at 5 places
  // rounds to -0 and is written 0.
  if (r == 0.0) r = 0.0;
  return number_text(r);
}

// An angle in degrees brought into (-180, 180].
double half_open_turn(double degrees) {
  // fmod keeps the sign of its input, so negatives are lifted by a full turn before the upper half
  // is brought down: -190 becomes 170, 190 becomes -170 and -180 becomes 180.
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  if (r > 180.0) r -= 360.0;
  return r;
}

constexpr std::string_view kOutputs[] = {"x", "y", "z", "rz", "pose"};

}  // namespace

Result<RobotFrameParams> read_robot_frame_params(const toml::Value& value, toml::Source source) {
  static const auto reader =
      toml::RecordReader<RobotFrameParams>("RobotFrameParams")
          .optional("origin_x", &RobotFrameParams::origin_x, toml::read_f64)
          .optional("origin_y", &RobotFrameParams::origin_y, toml::read_f64)
          .optional("rotation", &RobotFrameParams::rotation, toml::read_f64)
          .optional("mirror", &RobotFrameParams::mirror, toml::read_bool)
          .optional("z", &RobotFrameParams::z, toml::read_f64)
          .optional("convention", &RobotFrameParams::convention, read_convention)
          .refuse_unknown_fields();
  return reader(value, source);
}

Quaternion rotation_to_quaternion(const Rotation& m) {
  // s is four times the component it is built from, chosen by the trace when that is positive and
  // otherwise by the largest diagonal entry. That keeps s away from zero in the divisions.
  // Matrices from tool_orientation have a trace of -1, so they take the lower branches.
  const double t = m[0][0] + m[1][1] + m[2][2];
  Quaternion q;
  if (t > 0) {
    const double s = 2.0 * std::sqrt(t + 1.0);
    q = {s / 4.0, (m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s};
  } else {
    if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
      const double s = 2.0 * std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]);
      q = {(m[2][1] - m[1][2]) / s, s / 4.0, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s};
    } else if (m[1][1] > m[2][2]) {
      const double s = 2.0 * std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]);
      q = {(m[0][2] - m[2][0]) / s, (m[0][1] + m[1][0]) / s, s / 4.0, (m[1][2] + m[2][1]) / s};
    } else {
      const double s = 2.0 * std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]);
      q = {(m[1][0] - m[0][1]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, s / 4.0};
    }
    // Negating all four components leaves the rotation the same.
    if (q.w < -1e-12) return {-q.w, -q.x, -q.y, -q.z};
  }
  // At a half turn w is only rounding noise and its sign means nothing, so x decides. rz = -150
  // first gives about (0, -0.2588, 0.9659, 0) and is flipped to (0, 0.2588, -0.9659, 0).
  if (std::fabs(q.w) <= 1e-12 && q.x < 0) return {-q.w, -q.x, -q.y, -q.z};
  return q;
}

Rotation tool_orientation(double rz_degrees) {
  const double r = rz_degrees * kRadiansPerDegree;
  const double c = std::cos(r), s = std::sin(r), e = kHalfTurnSine;
  // The first column is (c, s, 0), from which pose_text reads the turn back. The third is (0, 0,
  // -1) but for rounding-sized terms, so the tool's Z axis points against the frame's.
  return {{{c, s, e * s}, {s, -c, -e * c}, {0.0, e, -1.0}}};
}

std::string pose_text(RobotConvention convention, double x, double y, double z, double rz) {
  const Rotation m = tool_orientation(rz);
  // Taken from the matrix, the turn lies within -180..180 whatever rz was passed: 200 comes back
  // as -160.
  const double turn = std::atan2(m[1][0], m[0][0]) * kDegreesPerRadian;
  switch (convention) {
    case RobotConvention::ur: {
      const Quaternion q = rotation_to_quaternion(m);
      const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
      double rx = 0, ry = 0, rzv = 0;
      // The rotation vector is the axis times the angle in radians. With no rotation there is no
      // axis to divide out, and the vector stays zero. rz = 90 gives an angle of pi about (0.7071,
      // 0.7071, 0), printed as 2.22144, 2.22144, 0.
      if (!(n < 1e-12)) {
        const double phi = 2.0 * std::atan2(n, q.w);
        rx = q.x / n * phi;
        ry = q.y / n * phi;
        rzv = q.z / n * phi;
      }
      // Positions are in metres here and in millimetres in the other conventions; 5 places of a
      // metre are the same 0.01 mm step as their 2 places.
      return fmt::format("p[{}, {}, {}, {}, {}, {}]", rounded(x / 1000.0, 5),
                         rounded(y / 1000.0, 5), rounded(z / 1000.0, 5), rounded(rx, 5),
                         rounded(ry, 5), rounded(rzv, 5));
    }
    case RobotConvention::abb: {
      const Quaternion q = rotation_to_quaternion(m);
      return fmt::format("[[{}, {}, {}], [{}, {}, {}, {}]]", rounded(x, 2), rounded(y, 2),
                         rounded(z, 2), rounded(q.w, 6), rounded(q.x, 6), rounded(q.y, 6),
                         rounded(q.z, 6));
    }
    // The half turn about X is the constant 180, so `turn` is the only angle that varies. Doubled
    // braces are fmt's escape for literal ones.
    case RobotConvention::kuka:
      return fmt::format("{{X {}, Y {}, Z {}, A {}, B 0, C 180}}", rounded(x, 2), rounded(y, 2),
                         rounded(z, 2), rounded(turn, 3));
    case RobotConvention::fanuc:
      return fmt::format("{}, {}, {}, 180, 0, {}", rounded(x, 2), rounded(y, 2), rounded(z, 2),
                         rounded(turn, 3));
  }
  return {};
}

Result<NodePorts> RobotFrameNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(
      RobotFrameParams settings,
      read_node_params("robot_frame", params_without_inputs(params, {"point", "angle"}),
                       read_robot_frame_params));
  params_ = settings;
  const ValueType length = ValueType::f32(Dimension{.length = 1});
  // The part's angle is optional: without it the tool keeps the frame's own turn.
  std::vector<PortDecl> inputs = {
      input_port("point", ValueType::of(ValueTypeKind::Point)),
      input_port("angle", ValueType::f32(Dimension{.angle = 1}), false)};
  std::vector<PortDecl> outputs = {output_port("x", length), output_port("y", length),
                                   output_port("z", length),
                                   output_port("rz", ValueType::f32(Dimension{.angle = 1})),
                                   output_port("pose", ValueType::of(ValueTypeKind::String))};
  return node_check_ports(std::move(inputs), std::move(outputs));
}

Result<NodeAnswer> RobotFrameNode::run(const NodeInputs& inputs) {
  if (!params_) return Error("robot_frame ran without being configured");
  const RobotFrameParams& p = *params_;
  const Value point = input_value(inputs, "point");
  const auto* found = std::get_if<PointValue>(&point.variant());
  if (found == nullptr) return Error("robot_frame's `point` input was not a point");
  NodeAnswer answer;
  if (!found->units.mm_per_px) {
    construct::all_outputs_absent(
        answer, kOutputs,
        absent_none("the point is in pixels, from an uncalibrated camera, and a pose in pixels "
                    "read as millimetres sends the robot somewhere real and wrong. Calibrate the "
                    "camera."));
    return answer;
  }
  const double k = *found->units.mm_per_px;
  const double xm = found->point.x * k;
  double ym = found->point.y * k;
  // The mirror must come before the rotation. With k = 0.1, mirror on, rotation 90 and origin
  // (200, 300), pixel (100, 50) becomes (10, -5) mm and lands at X = 205, Y = 310.
  if (p.mirror) ym = -ym;
  const double t = p.rotation * kRadiansPerDegree;
  const double X = p.origin_x + xm * std::cos(t) - ym * std::sin(t);
  const double Y = p.origin_y + xm * std::sin(t) + ym * std::cos(t);
  const Value angle = input_value(inputs, "angle");
  // A whole number is accepted as well as a scalar; any other value, an absent one included,
  // leaves the part's angle at 0.
  double a = 0;
  if (const auto* s = std::get_if<Scalar>(&angle.variant())) {
    a = s->value;
  } else if (const auto* whole = std::get_if<std::int64_t>(&angle.variant())) {
    a = static_cast<double>(*whole);
  }
  // Mirroring reverses the sense of turning, so the angle changes sign with y: rotation 90 and a
  // part angle of 30 give rz = 60.
  if (p.mirror) a = -a;
  const double rz = half_open_turn(p.rotation + a);

  // A number that is not finite would be printed as "inf" or "NaN" into a pose a controller moves
  // to; no pose is given instead.
  if (!std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(p.z) || !std::isfinite(rz)) {
    construct::all_outputs_absent(
        answer, kOutputs,
        absent_none(fmt::format(
            "the pose would be x {}, y {}, z {}, rz {}, and a number that is not finite is no "
            "place to send a robot. Check the point, the angle and the frame's settings.",
            number_text(X), number_text(Y), number_text(p.z), number_text(rz))));
    return answer;
  }
  answer.push_back({"x", Value(Scalar{X, Dimension{.length = 1}, true})});
  answer.push_back({"y", Value(Scalar{Y, Dimension{.length = 1}, true})});
  answer.push_back({"z", Value(Scalar{p.z, Dimension{.length = 1}, true})});
  answer.push_back({"rz", Value(Scalar{rz, Dimension{.angle = 1}, false})});
  // Only the text is rounded; the scalars above carry the numbers as computed.
  answer.push_back({"pose", Value(pose_text(p.convention, X, Y, p.z, rz))});
  return answer;
}

std::unique_ptr<Node> new_robot_frame_node() {
  return std::make_unique<RobotFrameNode>();
}

}  // namespace velmor::nodes::robot_frame
