// The robot_frame node: pick poses in the four controllers' texts, turned and mirrored frames,
// and the points it refuses to send a robot to.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "node_test_support.hpp"
#include "nodes/construct/robot_frame_node.hpp"

namespace velmor::nodes::robot_frame {
namespace {

// Runs a robot_frame node once per case and checks the pose text, the separate numbers and the
// refusals. A point and a settings text go through `run`, which configures a fresh node, feeds it
// the point and an optional angle, and hands back the answer for `pose()`, `number()` and `out()`
// to read. Configuring comes before running, since the settings fix the frame that the point is
// carried into. Refused points come back as absent outputs of a successful run, while bad settings
// and a wrong input type come back as errors.
Value point(double x, double y, std::optional<double> mm) {
  return Value(PointValue{{x, y}, Units{mm, std::nullopt}});
}

struct Ran : AnswerReader {
  // Throws if the pose is absent, so call it just for runs that are expected to give one.
  std::string pose() const { return std::get<std::string>(out("pose").variant()); }
};

Ran run(std::string_view settings, Value at, std::optional<double> angle = std::nullopt) {
  RobotFrameNode node;
  Ran ran;
  Result<NodePorts> ports = node.configure(params(settings));
  // gtest evaluates the streamed text only when the check fails, so error() is not touched on a
  // good result.
  EXPECT_TRUE(ports.ok()) << ports.error().text();
  // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value,
  // hence the explicit return with an empty answer.
  if (!ports.ok()) return ran;
  NodeInputs inputs;
  inputs.values.push_back({"point", std::move(at)});
  // The angle input is present in both cases; without an angle it carries an empty Value.
  inputs.values.push_back(
      {"angle", angle ? Value(Scalar{*angle, Dimension{.angle = 1}, false}) : Value()});
  Result<NodeAnswer> answer = node.run(inputs);
  EXPECT_TRUE(answer.ok()) << answer.error().text();
  if (answer.ok()) ran.answer = *answer;
  return ran;
}

TEST(RobotFrame, PoseTextsOfTheFourControllers) {
  struct Case {
    const char* convention;
    const char* pose;
  };
  // (100, 50) px at 0.1 mm per pixel is (10, 5) mm, and the default mirroring makes it (10, -5).
  // The ur text is in metres and radians, so 10 becomes 0.01 and the half turn 3.14159; abb writes
  // the same half turn as a quaternion with w first.
  const Case cases[] = {
      {"ur", "p[0.01, -0.005, 0, 3.14159, 0, 0]"},
      {"abb", "[[10, -5, 0], [0, 1, 0, 0]]"},
      {"kuka", "{X 10, Y -5, Z 0, A 0, B 0, C 180}"},
      {"fanuc", "10, -5, 0, 180, 0, 0"},
  };
  for (const Case& c : cases) {
    const Ran r = run(std::string("convention = '") + c.convention + "'", point(100, 50, 0.1));
    EXPECT_EQ(r.pose(), c.pose);
    EXPECT_DOUBLE_EQ(r.number("x"), 10);
    EXPECT_DOUBLE_EQ(r.number("y"), -5);
    EXPECT_DOUBLE_EQ(r.number("z"), 0);
    EXPECT_DOUBLE_EQ(r.number("rz"), 0);
    // x comes from the calibrated point and says so; rz does not carry the mark.
    EXPECT_TRUE(std::get<Scalar>(r.out("x").variant()).calibrated);
    EXPECT_FALSE(std::get<Scalar>(r.out("rz").variant()).calibrated);
  }
}

TEST(RobotFrame, TurnsAndMirrors) {
  struct Case {
    std::string settings;
    std::optional<double> angle;
    double x, y, rz;
  };
  // NAN in x or y means the position is not checked. Mirroring flips the angle as well as y: 30
  // becomes -30. Sums wrap into the range above -180 up to 180, so 170 + 20 = 190 reads -170, and
  // -180 reads 180.
  const Case cases[] = {
      {"mirror = false", 30, 10, 5, 30},
      {"", 30, 10, -5, -30},
      {"mirror = false\nrotation = 170", 20, NAN, NAN, -170},
      {"rotation = 180", std::nullopt, NAN, NAN, 180},
      {"rotation = -180", std::nullopt, NAN, NAN, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    const Ran r = run(c.settings, point(100, 50, 0.1), c.angle);
    if (!std::isnan(c.x)) {
      EXPECT_NEAR(r.number("x"), c.x, 1e-12);
      EXPECT_NEAR(r.number("y"), c.y, 1e-12);
    }
    EXPECT_DOUBLE_EQ(r.number("rz"), c.rz);
  }
  // A frame turned a quarter and moved: the picture's x runs along the robot's y.
  const Ran quarter =
      run("mirror = false\nrotation = 90\norigin_x = 500\norigin_y = 200", point(100, 0, 0.1));
  // (100, 0) px is (10, 0) mm, the quarter turn makes it (0, 10), and the origin is added last:
  // (500, 210).
  EXPECT_NEAR(quarter.number("x"), 500, 1e-9);
  EXPECT_NEAR(quarter.number("y"), 210, 1e-9);
  // A half turn writes 180, never -180 or -0.
  EXPECT_EQ(run("rotation = 180\nconvention = 'kuka'", point(0, 0, 0.1)).pose(),
            "{X 0, Y 0, Z 0, A 180, B 0, C 180}");
  // Comparing text catches a "-0" that a comparison of doubles would let through, as -0 == 0. It
  // also pins the rounding of z to two decimals.
  EXPECT_EQ(run("rotation = 180\nconvention = 'fanuc'\nz = -12.345", point(0, 0, 0.1)).pose(),
            "0, 0, -12.35, 180, 0, 180");
}

TEST(RobotFrame, QuaternionSigns) {
  // A half turn about X: w is rounding noise, x carries the turn with a positive sign.
  const Quaternion down = rotation_to_quaternion(tool_orientation(0));
  EXPECT_NEAR(down.w, 0, 1e-12);
  EXPECT_DOUBLE_EQ(down.x, 1);
  // The same rotation written with -w picks the sign with w >= 0.
  const Rotation turned_x = {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  // The matrix holds exact whole numbers, so the results are compared exactly, unlike `down`,
  // which carries rounding noise.
  const Quaternion q = rotation_to_quaternion(turned_x);
  EXPECT_EQ(q.w, 0);
  EXPECT_EQ(q.x, 1);
  const Quaternion identity = rotation_to_quaternion({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  EXPECT_DOUBLE_EQ(identity.w, 1);
  // A half turn about Z (case four): x <= 0 at w = 0 turns all four round.
  const Quaternion z = rotation_to_quaternion({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}});
  EXPECT_EQ(z.w, 0);
  EXPECT_EQ(z.z, 1);
  // Every pose is a unit quaternion.
  for (double rz : {-170.0, -45.0, 33.0, 120.0, 180.0}) {
    const Quaternion p = rotation_to_quaternion(tool_orientation(rz));
    EXPECT_NEAR(p.w * p.w + p.x * p.x + p.y * p.y + p.z * p.z, 1, 1e-12) << rz;
    // The small allowance lets through a w that rounding leaves just below zero.
    EXPECT_GE(p.w, -1e-12) << rz;
  }
}

TEST(RobotFrame, RefusesPointsItCannotSendARobotTo) {
  const Ran pixels = run("convention = 'abb'", point(100, 50, std::nullopt));
  // All five outputs must be absent with the same explanation, so that no single coordinate slips
  // through beside a refused pose.
  ASSERT_EQ(pixels.answer.size(), 5u);
  for (const NamedValue& pair : pixels.answer) {
    EXPECT_EQ(std::get<Absence>(pair.value.variant()).detail,
              "the point is in pixels, from an uncalibrated camera, and a pose in pixels read as "
              "millimetres sends the robot somewhere real and wrong. Calibrate the camera.")
        << pair.name;
  }
  const double inf = std::numeric_limits<double>::infinity();
  // The number that is not finite arrives by three routes: the point, the angle and a setting.
  // TOML accepts `nan`, so the last one configures and is refused only when the node runs.
  for (const Ran& r : {run("", point(inf, 50, 0.1)), run("", point(100, 50, 0.1), NAN),
                       run("origin_x = nan", point(100, 50, 0.1))}) {
    ASSERT_EQ(r.answer.size(), 5u);
    for (const NamedValue& pair : r.answer) {
      // get_if lets an output that holds a value fail with its name, where std::get would throw.
      const auto* absent = std::get_if<Absence>(&pair.value.variant());
      ASSERT_NE(absent, nullptr) << pair.name;
      EXPECT_EQ(absent->reason, AbsentReason::none);
      EXPECT_NE(absent->detail->find("a number that is not finite is no place to send a robot"),
                std::string::npos);
    }
  }
  RobotFrameNode node;
  ASSERT_TRUE(node.configure(params("")).ok());
  // A plain number on the point port is an error of the run itself, not an absent answer.
  Result<NodeAnswer> not_a_point =
      node.run(NodeInputs{{{"point", Value(Scalar{1, {}, false})}}, {}});
  ASSERT_FALSE(not_a_point.ok());
  EXPECT_EQ(not_a_point.error().text(), "robot_frame's `point` input was not a point");
}

TEST(RobotFrame, SettingsAndPorts) {
  // In turn: an unknown word, an unknown key and a whole number where a bool belongs. `orgin_x`
  // must stay misspelt, or the case tests nothing.
  for (const char* bad : {"convention = 'staubli'", "orgin_x = 1", "mirror = 1"}) {
    RobotFrameNode node;
    Result<NodePorts> ports = node.configure(params(bad));
    ASSERT_FALSE(ports.ok()) << bad;
    // rfind from position 0 matches only at the start, so this asks whether the text begins with
    // the prefix.
    EXPECT_EQ(ports.error().text().rfind("parsing robot_frame params", 0), 0u)
        << ports.error().text();
  }
  RobotFrameNode node;
  Result<NodePorts> ports = node.configure(params("point = 'edge.position'\nangle = 'edge.angle'"));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  ASSERT_EQ(ports->inputs.size(), 2u);
  EXPECT_TRUE(ports->inputs[0].required);
  EXPECT_FALSE(ports->inputs[1].required);
  EXPECT_EQ(ports->inputs[1].port_type, ValueType::f32(Dimension{.angle = 1}));
}

}  // namespace
}  // namespace velmor::nodes::robot_frame
