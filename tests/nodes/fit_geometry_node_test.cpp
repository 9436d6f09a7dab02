/*
 * Drives FitGeometryNode through its public steps: settings written as TOML text go into
 * configure, a picture drawn in memory goes into run, and the named answers are checked against
 * the shape that was drawn. A node is configured before it runs, and the tests build a fresh node
 * for each picture run so that no setting carries over. Discs, bores and straight edges have
 * exactly known centres, radii and angles, which is what makes the tight tolerances possible. Bad
 * settings and a wrong input type show up as errors, whereas a picture without an edge is still a
 * successful run that answers found = false.
 */
#include "nodes/measure/fit_geometry_node.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "measure_pictures.hpp"
#include "node_test_support.hpp"

namespace velmor::nodes::fit_geometry {
namespace {

// An arc region laid on the rim of the drawn discs, with the same centre and radius. No sweep is
// given, and the circle tests rely on it going all the way round. The text ends in a newline so
// that a test can append further TOML keys directly.
const char* kRing =
    "region = { kind = 'arc', center = [64.3, 60.7], radius = 30, thickness = 20 }\n";

// Success returns a marker string instead of an empty one, so the accepted settings can sit in the
// same table as the refused ones.
std::string configure_error(std::string_view text) {
  FitGeometryNode node;
  const Result<NodePorts> ports = node.configure(params(text));
  return ports.ok() ? "<configured>" : ports.error().text();
}

// Most rows carry several faults at once, and the expected text shows which check comes first.
// Starting from smoothness 100.5, detail -1, distance 0 and an inner line, the rows mend the
// reported fault one at a time: smoothness is named first, then detail, then fit_distance_max, and
// last the build that a line cannot have. The final row shows that the limits 100 and 0 are
// themselves accepted.
TEST(FitGeometryNode, ConfigureChecksInOrder) {
  const std::string region = "region = { kind = 'rect', center = [50, 50], size = [40, 20] }\n";
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {region + "geometry = \"ellipse\"\nbuild = \"nope\"",
       "`ellipse` is not built yet. It is a conic fit rather than a variation on the circle fit. "
       "A round feature seen at an angle is usually better handled by correcting the perspective "
       "at the source (`image_correct`) and fitting a circle."},
      {region + "geometry = \"oval\"",
       "parsing fit_geometry params: unknown variant `oval`, expected one of `circle`, `line`, "
       "`arc`\nin `geometry`"},
      {region + "geometry = \"line\"\nbuild = \"inner\"\nedges = { smoothness = 100.5, detail = "
                "-1 }\nfit_distance_max = 0",
       "smoothness is a percentage, so it lies in 0..100; got 100.5"},
      {region + "geometry = \"line\"\nbuild = \"inner\"\nedges = { smoothness = 100, detail = -1 "
                "}\nfit_distance_max = 0",
       "detail is a percentage, so it lies in 0..100; got -1"},
      {region + "geometry = \"line\"\nbuild = \"inner\"\nedges.detail = 0\nfit_distance_max = 0",
       "fit_distance_max is a distance in pixels, so it must be positive; got 0"},
      {region + "geometry = \"line\"\nbuild = \"inner\"",
       "`build = Inner` asks for the largest circle that fits inside the edgels, or the smallest "
       "that contains them. A line has no inside. Fit a `circle` or an `arc`, or leave `build` at "
       "`best`."},
      {"region = { kind = 'blob' }\ngeometry = \"arc\"", "parsing fit_geometry region: "},
      {region + "geometry = \"circle\"\nedges = { smoothness = 100, detail = 0 }", "<configured>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Only the leading part of the message is compared, so the region row can fix the prefix
    // `parsing fit_geometry region: ` and leave the parser's own wording open.
    EXPECT_EQ(configure_error(c.text).substr(0, c.error.size()), c.error);
  }
}

TEST(FitGeometryNode, DeclaresTheFixtureInputOnlyForARegionOnAFixture) {
  FitGeometryNode node;
  const Result<NodePorts> plain = node.configure(params(std::string(kRing) + "geometry = 'arc'"));
  ASSERT_TRUE(plain.ok()) << plain.error().text();
  ASSERT_EQ(plain->inputs.size(), 1u);
  EXPECT_EQ(plain->inputs[0].name, "image");
  std::vector<std::string> outputs;
  for (const PortDecl& p : plain->outputs) outputs.push_back(p.name);
  // The whole list is compared, so order counts as well as names. The refusal test further down
  // relies on it: it expects `found` first and `region` last and treats the 14 ports between them
  // alike.
  EXPECT_EQ(outputs,
            (std::vector<std::string>{"found", "center", "radius", "diameter", "length", "angle",
                                      "sweep", "from", "to", "fit_error", "form_error", "coverage",
                                      "point_count", "fixture", "outline", "region"}));
  const Result<NodePorts> hung = node.configure(
      params("region = { kind = 'rect', center = [5, 5], size = [4, 4], relative_to = "
             "'loc.fixture' }\ngeometry = 'line'\nimage = 'cam.image'"));
  ASSERT_TRUE(hung.ok()) << hung.error().text();
  // The extra input comes from `relative_to` alone. The `image` setting names a source for the
  // input that is already there and adds none.
  ASSERT_EQ(hung->inputs.size(), 2u);
  EXPECT_EQ(hung->inputs[1].name, "region.relative_to");
}

// Expects a node that is already configured. The check is an EXPECT because gtest's fatal
// assertions need a function returning void; after a failed run the reader gets an empty answer
// instead.
AnswerReader run_on(FitGeometryNode& node, const Image& picture) {
  NodeInputs inputs;
  inputs.values.push_back(NamedValue{"image", Value(picture)});
  Result<NodeAnswer> answer = node.run(inputs);
  EXPECT_TRUE(answer.ok()) << answer.error().text();
  return AnswerReader{answer.value_or(NodeAnswer{})};
}

// Smoothing a curved edge pulls it inward, and the fit corrects the radius for that. At smoothness
// 50 and a radius near 30 the correction is about 0.14 px, more than the 0.1 allowed here, so the
// test is sensitive to losing it.
TEST(FitGeometryNode, ADrawnDiscKeepsItsRadiusAtEverySmoothness) {
  const Image disc = drawn_disc(128, 128, 64.3, 60.7, 30, 40, 200);
  for (const char* smoothness : {"0", "50", "100"}) {
    SCOPED_TRACE(smoothness);
    FitGeometryNode node;
    ASSERT_TRUE(node.configure(params(std::string(kRing) +
                                      "geometry = 'circle'\nedges.smoothness = " + smoothness))
                    .ok());
    const AnswerReader a = run_on(node, disc);
    EXPECT_EQ(a.out("found"), Value(true));
    EXPECT_NEAR(a.number("radius"), 30.0, 0.1);
    EXPECT_NEAR(a.point("center").x, 64.3, 0.05);
    EXPECT_NEAR(a.point("center").y, 60.7, 0.05);
    EXPECT_GT(a.number("coverage"), 0.99);
  }
}

// A disc with a nick 1.5 px deep and 10 px wide in its rim and a bright speck 6 px outside it: the
// passes leave the speck out, the best radius stays the disc's, and inner and outer read the nick's
// bottom and the rim's far side about one centre.
TEST(FitGeometryNode, ANickAndASpeck) {
  const double cx = 64.3, cy = 60.7;
  // Image y grows downward, so dy < 0 puts the nick at the top of the disc. There the bright area
  // stops at 28.5 instead of 30. The speck is a dot of radius 1.5 to the right of the centre, at
  // distance 36.
  const Image marked = drawn_picture(128, 128, 40, 200, [=](double x, double y) {
    const double dx = x - cx, dy = y - cy, d = std::hypot(dx, dy);
    const bool nick = dy < 0 && std::fabs(dx) < 5 && d > 28.5;
    const bool speck = std::hypot(x - (cx + 36), y - cy) < 1.5;
    return (d <= 30 && !nick) || speck;
  });
  std::map<std::string, double> radius;
  std::map<std::string, Point> centre;
  for (const char* build : {"best", "inner", "outer"}) {
    FitGeometryNode node;
    ASSERT_TRUE(
        node.configure(params(std::string(kRing) + "geometry = 'circle'\nbuild = '" + build + "'"))
            .ok());
    const AnswerReader a = run_on(node, marked);
    // This stops the test on a missing fit, because the comparisons after the loop need all three
    // builds; a key that was never filled would read as 0 from the map.
    ASSERT_EQ(a.out("found"), Value(true)) << build;
    radius[build] = a.number("radius");
    centre[build] = a.point("center");
  }
  EXPECT_NEAR(radius["best"], 30, 0.1);
  EXPECT_NEAR(radius["inner"], 28.5, 0.3);
  EXPECT_GT(radius["outer"], radius["best"]);
  EXPECT_LT(radius["outer"], 31);  // the speck is not the farthest point kept
  // The centres are compared exactly: the build changes which radius is reported, never the centre
  // it is measured from.
  EXPECT_EQ(centre["best"], centre["inner"]);
  EXPECT_EQ(centre["best"], centre["outer"]);
}

// With 0.1 mm per pixel the 30 px radius must read 3.0. Lengths carry the calibrated flag, while
// coverage is a ratio and does not.
TEST(FitGeometryNode, ACalibratedCircleScalesLengthsOnly) {
  Image disc = drawn_disc(128, 128, 64.3, 60.7, 30, 40, 200);
  disc.mm_per_px = 0.1;
  FitGeometryNode node;
  ASSERT_TRUE(node.configure(params(std::string(kRing) + "geometry = 'circle'")).ok());
  const AnswerReader a = run_on(node, disc);
  const auto& radius = std::get<Scalar>(a.out("radius").variant());
  const auto& diameter = std::get<Scalar>(a.out("diameter").variant());
  EXPECT_TRUE(radius.calibrated && diameter.calibrated);
  EXPECT_NEAR(radius.value, 3.0, 0.01);
  EXPECT_DOUBLE_EQ(diameter.value, 2 * radius.value);
  EXPECT_TRUE(std::get<Scalar>(a.out("fit_error").variant()).calibrated);
  EXPECT_FALSE(std::get<Scalar>(a.out("coverage").variant()).calibrated);
  EXPECT_GT(a.number("point_count"), 100);
  // The outline stays in picture pixels, so the reported radius is divided by the scale again: 3.0
  // / 0.1 = 30. Inner and outer radius are equal, which makes the ring a bare circle of no
  // thickness.
  const Region& outline = value_get<Region>(a.out("outline").variant());
  const auto& ring = std::get<RingSector>(outline.shapes.at(0).second);
  EXPECT_DOUBLE_EQ(ring.outer_rx, radius.value / 0.1);
  EXPECT_DOUBLE_EQ(ring.inner_ry, radius.value / 0.1);
  EXPECT_EQ(ring.sweep, 360.0);
  const auto& fixture = std::get<Fixture>(a.out("fixture").variant());
  // A full circle looks the same from every direction, so its fixture has a position but no angle
  // of its own: the angle is 0 and the fixture is marked ambiguous.
  EXPECT_TRUE(fixture.ambiguous);
  EXPECT_EQ(fixture.angle, 0.0);
  // The message does not always use the port's name: `from` is worded as start and `to` as end,
  // hence the pairs.
  for (const auto& [port, word] :
       std::vector<std::pair<const char*, const char*>>{{"angle", "angle"},
                                                        {"sweep", "sweep"},
                                                        {"length", "length"},
                                                        {"from", "start"},
                                                        {"to", "end"}}) {
    const auto& absence = std::get<Absence>(a.out(port).variant());
    EXPECT_EQ(absence.reason, AbsentReason::not_applicable);
    EXPECT_EQ(absence.detail, std::string("a circle fit has no ") + word);
  }
}

TEST(FitGeometryNode, PolarityIsReadOutwardFromTheRegionsMiddle) {
  // A dark disc in a bright plate is dark to light going outward.
  const Image bore = drawn_disc(128, 128, 64.3, 60.7, 30, 200, 40);
  for (const auto& [polarity, found] : std::vector<std::pair<const char*, bool>>{
           {"dark_to_light", true}, {"light_to_dark", false}}) {
    SCOPED_TRACE(polarity);
    FitGeometryNode node;
    ASSERT_TRUE(node.configure(params(std::string(kRing) +
                                      "geometry = 'circle'\nedges.polarity = '" + polarity + "'"))
                    .ok());
    // The wrong polarity leaves no usable edge. That is still a successful run, which run_on
    // checks, with `found` set to false.
    EXPECT_EQ(run_on(node, bore).out("found"), Value(found));
  }
}

TEST(FitGeometryNode, AnArcOf270DegreesDrawsThatSweep) {
  const Image disc = drawn_disc(128, 128, 64.3, 60.7, 30, 40, 200);
  FitGeometryNode node;
  ASSERT_TRUE(node.configure(params("region = { kind = 'arc', center = [64.3, 60.7], radius = 30, "
                                    "thickness = 20, start_angle = 0, sweep = 270 }\n"
                                    "geometry = 'arc'"))
                  .ok());
  const AnswerReader a = run_on(node, disc);
  ASSERT_EQ(a.out("found"), Value(true));
  // The angle of an arc is the bearing of its middle, so a sweep of 270 starting at 0 gives 135.
  // The start is recovered as 135 - 270 / 2 = 0, which is how the outline's start_angle is checked
  // below.
  EXPECT_NEAR(a.number("sweep"), 270, 3);
  EXPECT_NEAR(a.number("angle"), 135, 2);
  const Region& outline = value_get<Region>(a.out("outline").variant());
  const auto& ring = std::get<RingSector>(outline.shapes.at(0).second);
  EXPECT_DOUBLE_EQ(ring.sweep, a.number("sweep"));
  EXPECT_DOUBLE_EQ(ring.start_angle, a.number("angle") - a.number("sweep") / 2);
  const auto& fixture = std::get<Fixture>(a.out("fixture").variant());
  // Unlike the full circle, an arc has a middle bearing, so its fixture gets a definite angle.
  EXPECT_FALSE(fixture.ambiguous);
  EXPECT_DOUBLE_EQ(fixture.angle, a.number("angle"));
}

TEST(FitGeometryNode, AStraightEdgeAtAnAngle) {
  for (const double degrees : {0.0, 30.0, -60.0, 90.0}) {
    SCOPED_TRACE(degrees);
    const double a = degrees * std::numbers::pi / 180;
    // Bright on the left of the direction (cos a, -sin a), through (64, 64).
    const Image edge = drawn_picture(128, 128, 40, 200, [=](double x, double y) {
      // At 0 degrees this reduces to y < 64, which makes the upper half bright. Other angles turn
      // that boundary about (64, 64), the centre of the region as well.
      return (x - 64) * std::sin(a) + (y - 64) * std::cos(a) < 0;
    });
    FitGeometryNode node;
    ASSERT_TRUE(
        node.configure(params("region = { kind = 'rect', center = [64, 64], size = [60, 20], "
                              "angle = " +
                              std::to_string(degrees) + " }\ngeometry = 'line'"))
            .ok());
    const AnswerReader r = run_on(node, edge);
    ASSERT_EQ(r.out("found"), Value(true));
    const double angle = r.number("angle");
    EXPECT_LE(std::fabs(angle), 90);
    // A line has no direction, so angles half a turn apart are the same. If 90 degrees comes back
    // as -90, the difference is -180 and its remainder by 180 is 0.
    EXPECT_NEAR(std::fabs(std::remainder(angle - degrees, 180.0)), 0, 0.2);
    EXPECT_NEAR(r.number("length"), 56, 4);
    EXPECT_NEAR(r.point("center").x, 64, 0.5);
    EXPECT_NEAR(r.point("center").y, 64, 0.5);
    EXPECT_LT(r.number("form_error"), 0.5);
    const auto& box =
        std::get<Rect>(value_get<Region>(r.out("outline").variant()).shapes[0].second);
    // The outline of a line is a rectangle of zero height. The picture has no scale, so its width
    // in pixels equals the reported length.
    EXPECT_EQ(box.height, 0.0);
    EXPECT_DOUBLE_EQ(box.width, r.number("length"));
  }
}

TEST(FitGeometryNode, NoEdgeIsARefusalWithTheRegionKept) {
  FitGeometryNode node;
  ASSERT_TRUE(node.configure(params(std::string(kRing) + "geometry = 'circle'")).ok());
  const AnswerReader a = run_on(node, uniform_picture(128, 128, 90));
  EXPECT_EQ(a.out("found"), Value(false));
  ASSERT_EQ(a.answer.size(), 16u);
  // Skips `found` at the front and `region` at the back. Each port between them must carry the
  // same refusal.
  for (std::size_t i = 1; i + 1 < a.answer.size(); ++i) {
    SCOPED_TRACE(a.answer[i].name);
    const auto* absence = std::get_if<Absence>(&a.answer[i].value.variant());
    ASSERT_NE(absence, nullptr);
    // The reason is `none` because nothing was found to measure. The circle test expects
    // `not_applicable` for ports that a circle could never fill.
    EXPECT_EQ(absence->reason, AbsentReason::none);
    EXPECT_EQ(absence->detail->substr(0, 45), "0 edge point(s) in the region, and a Circle f");
  }
  EXPECT_EQ(a.answer.back().name, "region");
  EXPECT_TRUE(value_holds<Region>(a.answer.back().value.variant()));
}

TEST(FitGeometryNode, ANonPictureInputIsTheRunsError) {
  FitGeometryNode node;
  ASSERT_TRUE(node.configure(params(std::string(kRing) + "geometry = 'circle'")).ok());
  NodeInputs inputs;
  inputs.values.push_back(NamedValue{"image", Value(true)});
  // An input of the wrong type makes run itself fail, in contrast to the blank picture above,
  // which gives a normal answer.
  EXPECT_FALSE(node.run(inputs).ok());
}

}  // namespace
}  // namespace velmor::nodes::fit_geometry
