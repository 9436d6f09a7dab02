// The construction nodes (distance, angle, intersection) and the rules they share, run on points
// and directions written out in the tests.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "node_test_support.hpp"
#include "nodes/construct/angle_node.hpp"
#include "nodes/construct/construct_inputs.hpp"
#include "nodes/construct/distance_node.hpp"
#include "nodes/construct/intersection_node.hpp"

namespace velmor::nodes::construct {
namespace {

// normalize_degrees maps into -180 up to but not including 180, so 180 and 540 both become -180
// and -190 becomes 170. fold_line_angle treats a line's two directions as one and gives 0 to 90:
// 170 and -170 both fold to 10. Bearings count upwards as positive although image y grows
// downwards, so (0, -1) is 90.
TEST(ConstructRules, AngleConventions) {
  const std::pair<double, double> normalized[] = {{180, -180}, {-180, -180},  {540, -180},
                                                  {-190, 170}, {359.5, -0.5}, {90, 90}};
  for (const auto& [in, out] : normalized) EXPECT_DOUBLE_EQ(normalize_degrees(in), out) << in;
  const std::pair<double, double> folded[] = {{-170, 10}, {10, 10},  {170, 10},
                                              {90, 90},   {-90, 90}, {180, 0}};
  for (const auto& [in, out] : folded) EXPECT_NEAR(fold_line_angle(in), out, 1e-12) << in;
  EXPECT_DOUBLE_EQ(bearing_degrees(1, 0), 0);
  EXPECT_DOUBLE_EQ(bearing_degrees(0, -1), 90);
  EXPECT_DOUBLE_EQ(bearing_degrees(-1, 0), -180);
}

// Two scales agree when both are missing or both are equal. NaN agrees with nothing, itself
// included, because it never compares equal. The shortest span that has a direction is exactly 1
// px.
TEST(ConstructRules, ScalesAndTheirWords) {
  EXPECT_TRUE(same_scale(std::nullopt, std::nullopt));
  EXPECT_TRUE(same_scale(0.05, 0.05));
  EXPECT_FALSE(same_scale(0.05, std::nullopt));
  EXPECT_FALSE(same_scale(std::nullopt, 0.05));
  EXPECT_FALSE(same_scale(std::nan(""), std::nan("")));
  EXPECT_EQ(scale_text(0.05), "0.05 mm/px");
  EXPECT_EQ(scale_text(2.0), "2 mm/px");
  EXPECT_EQ(scale_text(std::nullopt), "uncalibrated");
  EXPECT_TRUE(has_direction(1.0));
  EXPECT_FALSE(has_direction(0.999));
}

// Leaving `mm` out gives an uncalibrated point.
Value point(double x, double y, std::optional<double> mm = std::nullopt) {
  return Value(PointValue{{x, y}, Units{mm, std::nullopt}});
}
// The default dimension is an angle, so radii must pass a length explicitly.
Value number(double v, Dimension dim = Dimension{.angle = 1}) {
  return Value(Scalar{v, dim, false});
}

// Mono8 takes one byte per pixel, hence 16 for 4 by 4. The picture can be this small because the
// distance tests use its scale, not its extent: their points lie well outside it.
Value frame(std::optional<double> mm = std::nullopt) {
  Image image;
  image.frame = Frame::create(4, 4, FrameFormat::Mono8, std::vector<std::uint8_t>(16)).value();
  image.mm_per_px = mm;
  return Value(image);
}

// Adds a check over the whole answer to the shared reader, whose detail() gives "<present>" for an
// output that has a value.
struct Ran : AnswerReader {
  // Every output absent with the one detail.
  void all_absent(const std::string& detail) const {
    // Without this an empty answer would pass, as the loop would have nothing to check.
    ASSERT_FALSE(answer.empty());
    // `this->` is needed because the parameter `detail` hides the member function of the same
    // name.
    for (const NamedValue& pair : answer) EXPECT_EQ(this->detail(pair.name), detail) << pair.name;
  }
};

// Configures and runs in one step. If either fails, the failure is recorded and the answer comes
// back empty, so calls that expect a refusal by configure or run work on the node directly.
Ran run(Node& node, std::string_view settings, std::vector<NamedValue> inputs) {
  Ran ran;
  Result<NodePorts> ports = node.configure(params(settings));
  EXPECT_TRUE(ports.ok()) << ports.error().text();
  if (!ports.ok()) return ran;
  Result<NodeAnswer> answer = node.run(NodeInputs{std::move(inputs), {}});
  EXPECT_TRUE(answer.ok()) << answer.error().text();
  if (answer.ok()) ran.answer = *answer;
  return ran;
}

// Keeps declaration order, so comparing the result pins the order of the ports as well as their
// names.
std::vector<std::string> names(const std::vector<PortDecl>& ports) {
  std::vector<std::string> out;
  for (const PortDecl& p : ports) out.push_back(p.name);
  return out;
}

// Settings: the strict reader under each node's context, every default when empty, and the
// inputs each mode declares.
TEST(ConstructSettings, ReadStrictlyAndDeclareTheModesInputs) {
  struct Case {
    // A factory, not a node, because the rows use three node types and each row needs an
    // unconfigured one.
    std::function<std::unique_ptr<Node>()> make;
    std::string settings;
    std::string error;  // empty: configures
    std::vector<std::string> inputs;
  };
  const auto distance = [] { return std::make_unique<DistanceNode>(); };
  const auto angle = [] { return std::make_unique<AngleNode>(); };
  const auto intersection = [] { return std::make_unique<IntersectionNode>(); };
  // Modes add inputs to a common base: min needs both radii, point_to_line just the direction of
  // b, and three_points a vertex. A misspelt key such as `mdoe` is refused. min_angle must lie
  // strictly between 0 and 90; NaN has its own row because it fails every comparison, so a test
  // for values outside the range would let it pass.
  const Case cases[] = {
      {distance, "", "", {"image", "a", "b"}},
      {distance, "mode = 'min'", "", {"image", "a", "b", "a_radius", "b_radius"}},
      {distance, "mode = 'point_to_line'\na = 'x.position'", "", {"image", "a", "b", "b_angle"}},
      {distance, "mdoe = 'min'", "parsing distance params: unknown field `mdoe`", {}},
      {distance, "mode = 'far'", "parsing distance params: unknown variant `far`", {}},
      {angle, "", "", {"a", "b"}},
      {angle, "mode = 'three_points'", "", {"a", "b", "vertex"}},
      {angle, "mode = 3", "parsing angle params", {}},
      {intersection, "", "", {"a_point", "a_angle", "b_point", "b_angle"}},
      {intersection, "min_angle = 5", "", {"a_point", "a_angle", "b_point", "b_angle"}},
      {intersection, "min_angle = 'x'", "parsing intersection params", {}},
      {intersection,
       "min_angle = 0",
       "min_angle is how far from parallel two lines must be for their crossing to be a "
       "measurement, in degrees, so it lies in 0..90; got 0",
       {}},
      {intersection, "min_angle = 90", "so it lies in 0..90; got 90", {}},
      {intersection, "min_angle = nan", "so it lies in 0..90; got NaN", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    std::unique_ptr<Node> node = c.make();
    Result<NodePorts> ports = node->configure(params(c.settings));
    if (c.error.empty()) {
      ASSERT_TRUE(ports.ok()) << ports.error().text();
      EXPECT_EQ(names(ports->inputs), c.inputs);
    } else {
      ASSERT_FALSE(ports.ok());
      // Searched for anywhere in the text, since some rows give a fragment from the middle of the
      // message.
      EXPECT_NE(ports.error().text().find(c.error), std::string::npos) << ports.error().text();
    }
  }
}

// `more` carries the inputs that only some modes declare, such as radii or b_angle. The default
// frame is uncalibrated to match plain points; calibrated points need a frame of the same scale,
// or every output comes back absent.
Ran distance(std::string_view mode, Value a, Value b, Value image = frame(),
             std::vector<NamedValue> more = {}) {
  DistanceNode node;
  std::vector<NamedValue> inputs = {
      {"image", std::move(image)}, {"a", std::move(a)}, {"b", std::move(b)}};
  for (NamedValue& m : more) inputs.push_back(std::move(m));
  return run(node, "mode = '" + std::string(mode) + "'", std::move(inputs));
}

TEST(DistanceNode, SpansAndTheirDirections) {
  // b straight above a: dx 0, dy negative, bearing 90.
  const Ran up = distance("center_to_center", point(10, 20), point(10, 8));
  EXPECT_DOUBLE_EQ(up.number("value"), 12);
  EXPECT_DOUBLE_EQ(up.number("dx"), 0);
  EXPECT_DOUBLE_EQ(up.number("dy"), -12);
  EXPECT_DOUBLE_EQ(up.number("angle"), 90);
  // Halfway between y 20 and y 8 is 14.
  EXPECT_EQ(up.point("midpoint"), (Point{10, 14}));
  EXPECT_EQ(up.point("start_position"), (Point{10, 20}));
  EXPECT_EQ(up.point("end_position"), (Point{10, 8}));
  // The fixture sits at the midpoint and is turned to the span's bearing.
  const auto& f = std::get<Fixture>(up.out("fixture").variant());
  EXPECT_EQ(f.x, 10);
  EXPECT_EQ(f.y, 14);
  EXPECT_EQ(f.angle, 90);
  EXPECT_FALSE(f.ambiguous);
  EXPECT_FALSE(std::get<Scalar>(up.out("value").variant()).calibrated);

  // Swapped: same value, dx and dy negated, the bearing turned half round.
  const Ran swapped = distance("center_to_center", point(10, 8), point(10, 20));
  EXPECT_DOUBLE_EQ(swapped.number("value"), 12);
  EXPECT_DOUBLE_EQ(swapped.number("dy"), 12);
  // 90 turned by 180 is 270, which normalizes to -90.
  EXPECT_DOUBLE_EQ(swapped.number("angle"), -90);

  // At one place there is a length and no direction; one pixel apart is a direction.
  const Ran same = distance("center_to_center", point(3, 3), point(3, 3));
  EXPECT_DOUBLE_EQ(same.number("value"), 0);
  // Angle and fixture share this text because both need a direction; the value of 0 is still
  // reported.
  const std::string none =
      "a and b are 0.00 px apart, and a span under 1 px has no direction. The distance is "
      "measured; which way it points is not.";
  EXPECT_EQ(same.detail("angle"), none);
  EXPECT_EQ(same.detail("fixture"), none);
  // Exactly 1 px is enough for a direction, so the limit is inclusive.
  EXPECT_DOUBLE_EQ(distance("center_to_center", point(3, 3), point(4, 3)).number("angle"), 0);
}

TEST(DistanceNode, CirclesAndLines) {
  const Dimension length{.length = 1};
  // 100 px apart at 0.05 mm/px with radii of 2 and 3 mm: 100 + 40 + 60 px = 10 mm across.
  const Ran across = distance("max", point(0, 0, 0.05), point(100, 0, 0.05), frame(0.05),
                              {{"a_radius", number(2, length)}, {"b_radius", number(3, length)}});
  EXPECT_NEAR(across.number("value"), 10, 1e-12);
  EXPECT_TRUE(std::get<Scalar>(across.out("value").variant()).calibrated);
  // dx runs from centre to centre and leaves the radii out: 100 px at 0.05 mm/px is 5 mm, while
  // the value is 10.
  EXPECT_NEAR(across.number("dx"), 5, 1e-12);
  // Positions keep the scale they were found at, so a later node can still compare it.
  EXPECT_EQ(std::get<PointValue>(across.out("midpoint").variant()).units.mm_per_px, 0.05);

  // Overlapping circles clash by a negative gap; concentric ones have a gap and no direction.
  const Ran clash = distance("min", point(0, 0), point(10, 0), frame(),
                             {{"a_radius", number(8, length)}, {"b_radius", number(4, length)}});
  // The gap is the centre distance less both radii: 10 - 8 - 4 = -2. It is not cut off at zero, so
  // the size of the overlap stays visible.
  EXPECT_DOUBLE_EQ(clash.number("value"), -2);
  const Ran concentric =
      distance("min", point(5, 5), point(5, 5), frame(),
               {{"a_radius", number(8, length)}, {"b_radius", number(4, length)}});
  EXPECT_DOUBLE_EQ(concentric.number("value"), -12);
  // Anything but "<present>" means the angle is absent; the wording is left open here.
  EXPECT_NE(concentric.detail("angle"), "<present>");

  // Square to a line: either direction of the line gives the same foot.
  for (double line : {90.0, -90.0}) {
    // The line is vertical through x = 10, so the foot of (2, 7) is (10, 7), 8 px to the right.
    // The point given for the line, (10, 30), merely places it and is not the end of the span.
    SCOPED_TRACE(line);
    const Ran gap =
        distance("point_to_line", point(2, 7), point(10, 30), frame(), {{"b_angle", number(line)}});
    EXPECT_NEAR(gap.number("value"), 8, 1e-12);
    EXPECT_NEAR(gap.number("dx"), 8, 1e-12);
    EXPECT_NEAR(gap.number("dy"), 0, 1e-12);
    EXPECT_NEAR(gap.point("end_position").x, 10, 1e-12);
    EXPECT_NEAR(gap.point("end_position").y, 7, 1e-12);
  }
  // The point lies on the line though 23 px from the point that places it, so the length is 0 and
  // the direction is missing. The message says "the line" where the other modes say "b".
  const Ran on_line =
      distance("point_to_line", point(10, 7), point(10, 30), frame(), {{"b_angle", number(90)}});
  EXPECT_NEAR(on_line.number("value"), 0, 1e-12);
  EXPECT_EQ(on_line.detail("angle"),
            "a and the line are 0.00 px apart, and a span under 1 px has no direction. The "
            "distance is measured; which way it points is not.");
}

// Mixed scales leave the run successful and make each output absent with one reason. In the second
// case b also differs from the frame, yet the message is about a and b, so the two points are
// compared with each other first.
TEST(DistanceNode, RefusesMixedScales) {
  distance("center_to_center", point(0, 0), point(5, 0), frame(0.05))
      .all_absent(
          "a and b were found at uncalibrated and the frame wired as `image` is 0.05 mm/px, so "
          "the frame would scale the answer by the ratio of the two. Wire the frame the points "
          "were found in.");
  distance("center_to_center", point(0, 0, 0.05), point(5, 0), frame(0.05))
      .all_absent(
          "a and b were found at different scales (0.05 mm/px and uncalibrated), so they come "
          "from different cameras or calibrations and the distance between them is a length in "
          "neither. Measure each in its own camera and compare the results.");
  DistanceNode node;
  ASSERT_TRUE(node.configure(params("")).ok());
  // A value of the wrong kind is handled differently from a wrong scale: the run itself fails, and
  // the error names the input.
  Result<NodeAnswer> not_a_picture =
      node.run(NodeInputs{{{"image", point(0, 0)}, {"a", point(0, 0)}, {"b", point(1, 1)}}, {}});
  ASSERT_FALSE(not_a_picture.ok());
  EXPECT_EQ(not_a_picture.error().text().rfind("input 'image' is ", 0), 0u)
      << not_a_picture.error().text();
}

// Default settings, which compare two line directions and need no positions.
Ran between(double a, double b) {
  AngleNode node;
  return run(node, "", {{"a", number(a)}, {"b", number(b)}});
}

// The angle is measured at `vertex`, turning from the arm towards a to the arm towards b.
Ran corner(Value a, Value b, Value vertex) {
  AngleNode node;
  return run(node, "mode = 'three_points'",
             {{"a", std::move(a)}, {"b", std::move(b)}, {"vertex", std::move(vertex)}});
}

TEST(AngleNode, BetweenLines) {
  struct Case {
    double a, b, value, magnitude;
  };
  // value is b - a normalized, and magnitude is that folded to 0 to 90. From 10 to 170 is 160,
  // which folds to 20. From 170 to -10 is -180, which folds to 0 because both name the same line.
  // Swapping a and b changes the sign of the value but not the magnitude.
  const Case cases[] = {{10, 170, 160, 20}, {170, -10, -180, 0}, {0, 90, 90, 90}, {90, 0, -90, 90}};
  for (const Case& c : cases) {
    const Ran r = between(c.a, c.b);
    EXPECT_DOUBLE_EQ(r.number("value"), c.value) << c.a << " " << c.b;
    EXPECT_DOUBLE_EQ(r.number("magnitude"), c.magnitude) << c.a << " " << c.b;
    // No bisector or fixture in this mode: two directions alone have no corner to put them at.
    EXPECT_EQ(r.answer.size(), 2u);
  }
}

TEST(AngleNode, AtACorner) {
  struct Case {
    Point a, b;
    double value, magnitude, bisector;
  };
  // The factor is pi / 180, so this is 127 degrees in radians.
  const double r127 = 127 * 0.017453292519943295;
  // value is the bearing of b less that of a, and the bisector is the bearing of a plus half of
  // it, so swapping the arms keeps 45. Magnitude is not folded here: 127 stays 127. In the
  // straight case value is -180, since the range excludes 180, and the bisector is 0 - 90 = -90.
  // The third row subtracts the sine because y grows downwards, and its 50 px arm shows that arm
  // length does not matter.
  const Case cases[] = {
      {{200, 100}, {100, 0}, 90, 90, 45},
      {{100, 0}, {200, 100}, -90, 90, 45},
      {{200, 100}, {100 + 50 * std::cos(r127), 100 - 50 * std::sin(r127)}, 127, 127, 63.5},
      {{200, 100}, {0, 100}, -180, 180, -90},
      {{101, 100}, {100, 99}, 90, 90, 45},  // arms of exactly one pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Ran r = corner(point(c.a.x, c.a.y), point(c.b.x, c.b.y), point(100, 100));
    EXPECT_NEAR(r.number("value"), c.value, 1e-9);
    EXPECT_NEAR(r.number("magnitude"), c.magnitude, 1e-9);
    EXPECT_NEAR(r.number("bisector"), c.bisector, 1e-9);
    const auto& f = std::get<Fixture>(r.out("fixture").variant());
    EXPECT_EQ(f.x, 100);
    EXPECT_NEAR(f.angle, c.bisector, 1e-9);
  }
}

// When both arms are too short, the message names a, so a is checked first. A vertex whose scale
// differs from the arms is refused too, even though the arms agree with each other.
TEST(AngleNode, CornerRefusals) {
  corner(point(100.5, 100), point(100, 0), point(100, 100))
      .all_absent(
          "arm a is 0.50 px from the vertex, and a ray under 1 px has no direction to measure. "
          "Wire a to a point on the arm, away from the corner.");
  corner(point(100.5, 100), point(100, 100), point(100, 100))
      .all_absent(
          "arm a is 0.50 px from the vertex, and a ray under 1 px has no direction to measure. "
          "Wire a to a point on the arm, away from the corner.");
  corner(point(200, 100), point(100, 100.2), point(100, 100))
      .all_absent(
          "arm b is 0.20 px from the vertex, and a ray under 1 px has no direction to measure. "
          "Wire b to a point on the arm, away from the corner.");
  corner(point(200, 100), point(100, 0), point(100, 100, 0.05))
      .all_absent(
          "a, b and vertex were found at different scales (a at uncalibrated, b at "
          "uncalibrated, vertex at 0.05 mm/px), so they come from different cameras or "
          "calibrations and share no picture to measure an angle in. Find all three in one "
          "camera's picture.");
  // One scale shared by all three points is accepted and leaves the angle as it was.
  EXPECT_NEAR(
      corner(point(200, 100, 0.05), point(100, 0, 0.05), point(100, 100, 0.05)).number("magnitude"),
      90, 1e-9);
}

// Empty settings leave min_angle at its default, which the near-parallel message below prints as
// 5.00°.
Ran cross(Value a, double a_angle, Value b, double b_angle, std::string_view settings = "") {
  IntersectionNode node;
  return run(node, settings,
             {{"a_point", std::move(a)},
              {"a_angle", number(a_angle)},
              {"b_point", std::move(b)},
              {"b_angle", number(b_angle)}});
}

// A horizontal line through (0, 0) and a vertical one through (5, 3), in any order and with
// either name of each direction: the crossing (5, 0), and the corner frame facing between the
// rays towards the two points.
TEST(IntersectionNode, CrossingAndCornerFrame) {
  struct Case {
    Point a;
    double a_angle;
    Point b;
    double b_angle;
  };
  // From the crossing (5, 0) the ray to (0, 0) has bearing -180 and the ray to (5, 3) has bearing
  // -90, so halfway between them is -135. It depends on where the two points lie, not on which way
  // each line's angle is written or which line is called a.
  const Case cases[] = {{{0, 0}, 0, {5, 3}, 90},
                        {{0, 0}, 0, {5, 3}, -90},
                        {{5, 3}, 90, {0, 0}, 180},
                        {{0, 0}, 180, {5, 3}, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a_angle);
    SCOPED_TRACE(c.b_angle);
    const Ran r = cross(point(c.a.x, c.a.y, 0.05), c.a_angle, point(c.b.x, c.b.y, 0.05), c.b_angle);
    const Point p = r.point("point");
    EXPECT_NEAR(p.x, 5, 1e-9);
    EXPECT_NEAR(p.y, 0, 1e-9);
    EXPECT_EQ(std::get<PointValue>(r.out("point").variant()).units.mm_per_px, 0.05);
    EXPECT_NEAR(r.number("angle"), 90, 1e-9);
    const auto& f = std::get<Fixture>(r.out("fixture").variant());
    EXPECT_NEAR(f.x, 5, 1e-9);
    EXPECT_NEAR(f.angle, -135, 1e-9);
    const auto& a_line = std::get<Record>(r.out("a_line").variant());
    ASSERT_EQ(a_line.fields.size(), 2u);
    EXPECT_EQ(a_line.fields[0].name, "start_position");
    // Each line record runs from the given point to the crossing. The start is compared exactly
    // because it must be the input unchanged; the end is computed, so it gets a tolerance.
    EXPECT_EQ(std::get<PointValue>(a_line.fields[0].value.variant()).point, c.a);
    EXPECT_NEAR(std::get<PointValue>(a_line.fields[1].value.variant()).point.x, 5, 1e-9);
    const auto& b_line = std::get<Record>(r.out("b_line").variant());
    EXPECT_EQ(std::get<PointValue>(b_line.fields[0].value.variant()).point, c.b);
  }
}

TEST(IntersectionNode, NearParallelAndShortLines) {
  // 10 and 190 are one direction, 180 apart, which folds to 0. The angle is still reported, since
  // it is a measurement even where the crossing is not.
  const Ran same = cross(point(0, 0), 10, point(5, 3), 190);
  EXPECT_DOUBLE_EQ(same.number("angle"), 0);
  const std::string parallel =
      "the two lines are 0.000° apart, under min_angle 5.00°. They do cross, a long way outside "
      "the sensor, and that crossing moves by metres when either line moves by a pixel -- so it "
      "is arithmetic rather than a measurement.";
  for (const char* port : {"point", "fixture", "a_line", "b_line"}) {
    EXPECT_EQ(same.detail(port), parallel) << port;
  }
  // Exactly min_angle apart is a crossing; 170 apart folds to 10.
  EXPECT_EQ(cross(point(0, 0), 0, point(5, 3), 5, "min_angle = 5").detail("point"), "<present>");
  EXPECT_NEAR(cross(point(0, 0), 0, point(5, 3), 170).number("angle"), 10, 1e-9);

  // a_point on the crossing says nothing about the corner: only the fixture is missing.
  const Ran on = cross(point(5, 0), 0, point(5, 3), 90);
  // The ray from the crossing towards a_point has no length here, so no corner can be chosen, but
  // the crossing and both lines do not depend on that.
  EXPECT_EQ(on.point("point"), (Point{5, 0}));
  EXPECT_EQ(on.detail("a_line"), "<present>");
  EXPECT_EQ(on.detail("fixture"),
            "a_point is 0.00 px from the crossing along its line, so it is on neither side of it "
            "and does not say which of the four corners is the part's. Wire a_point to a point on "
            "the line away from the corner.");

  // Unlike near-parallel lines, mixed scales take away the angle too: all_absent goes through
  // every output in the answer.
  cross(point(0, 0, 0.05), 0, point(5, 3), 90)
      .all_absent(
          "a_point and b_point were found at different scales (0.05 mm/px and uncalibrated), so "
          "they come from different cameras or calibrations and their lines do not share a "
          "picture to cross in");
}

}  // namespace
}  // namespace velmor::nodes::construct
