// The shape_finder node as the registry makes it: its settings checks, its ports against its
// manifest, and its finds on pictures the tests draw.
#include "nodes/shape/shape_finder_node.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "manifest/manifest_load.hpp"
#include "manifest/manifest_query.hpp"
#include "node_test_support.hpp"
#include "nodes/builtin_registry.hpp"
#include "shape_test_support.hpp"

namespace velmor::nodes::shape_finder {
namespace {

using shape_test::Disc;
using shape_test::kRadiansPerDegree;

// The settings snippets end in a line break so that they can be joined into one text, in either
// order.
const char* const kCircle = "shape = { kind = 'circle', radius = 20 }\n";
// The box covers 2 to 118 on both axes, just inside the 120 by 120 pictures used below.
const char* const kBoxSettings =
    "region = { kind = 'rect', center = [60, 60], size = [116, 116] }\n";

// Each refused text must give one particular message. Where a text has two faults, the message
// shows which check comes first, so reordering the checks in `configure` changes what is expected
// here.
TEST(ShapeFinderConfigure, RefusesInOrder) {
  struct Case {
    std::string settings;
    std::string want;  // the whole message, or for a reading failure the text it ends with
  };
  // Copies as `std::string`, because two C string literals or pointers cannot be joined with `+`.
  const std::string box = kBoxSettings;
  const std::string circle = kCircle;
  const std::string ring =
      "region = { kind = 'ring_sector', center = [60, 60], size = [80, 80] }\n";
  const std::string segment = "shape = { kind = 'segment' }\n";
  // The doubled faults fix the order: a bad region is reported before a zero count, the count
  // before the band, and the band before `coverage_min`. Limits are probed from both sides: 100.5
  // and -1 for percentages, 0 and 4000000000 for the count.
  const Case cases[] = {
      {box, "parsing shape_finder params: missing field `shape`"},
      {circle, "parsing shape_finder params: missing field `region`"},
      {box + "shape = { kind = 'square' }",
       "parsing shape_finder params: unknown variant `square`"},
      {box + circle + "fit = { widht = 2 }", "unknown field `widht`"},
      {box + circle + "separation = { distance = 'far' }", "expected f64"},
      // A zero count and a bad smoothness report the smoothness.
      {box + circle + "fit = { count = 0 }\nedges = { smoothness = 100.5 }",
       "smoothness is a percentage, so it lies in 0..100; got 100.5"},
      {box + circle + "edges = { detail = -1 }",
       "detail is a percentage, so it lies in 0..100; got -1"},
      {circle + "fit = { count = 0 }\nregion = { kind = 'blob' }",
       "parsing shape_finder region: unknown shape kind 'blob' (rect | ring_sector | polygon | "
       "arc | freehand)"},
      {box + circle + "fit = { count = 0, band = 0 }", "count must be at least 1"},
      {box + circle + "fit = { count = 4000000000 }",
       "count is how many shapes to find, and each one declares six ports, so it lies in "
       "1..1000; got 4000000000"},
      {box + circle + "fit = { band = 0, coverage_min = 2 }",
       "band is the width of the search annulus in pixels, so it must be positive; got 0"},
      {box + circle + "fit = { coverage_min = 1.5 }",
       "coverage_min is a fraction of the shape, so it lies in 0..1; got 1.5"},
      {box + "shape = { kind = 'segment', radius = 3, scale_tolerance = 1 }",
       "`radius` belongs to a circle, not a segment. Empty `shape.radius`, or set `shape.kind = "
       "\"circle\"`."},
      {ring + segment + "edges = { polarity = 'dark_to_light' }",
       "a segment's polarity is read across the search box, towards the right of its arrow, and "
       "this region is not a box. Draw the region as a box, or set `edges.polarity = "
       "\"either\"`."},
      {box + "shape = { kind = 'circle', length = 5 }",
       "a circle needs a nominal `radius`. Searching every radius at once is how a finder locks "
       "onto one petal of a flower and reports a hole that is not there -- the nominal is what "
       "makes the answer checkable."},
      {box + "shape = { kind = 'circle', radius = 0 }", "radius must be positive; got 0"},
      {box + "shape = { kind = 'circle', radius = 5, length = 5 }",
       "`length` belongs to a segment, not a circle. Empty `shape.length`, or set `shape.kind = "
       "\"segment\"`. A parameter that is silently ignored is one somebody will tune for an "
       "afternoon."},
      {box + "shape = { kind = 'circle', radius = 5, scale_tolerance = 1 }",
       "scale_tolerance is a fraction, so it lies in 0..1; got 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    // A new node for each case, so no earlier configuration can influence the outcome.
    ShapeFinderNode node;
    Result<NodePorts> ports = node.configure(params(c.settings));
    ASSERT_FALSE(ports.ok());
    const std::string text = ports.error().text();
    // Messages from the reading stage carry text around the part of interest, so they only need to
    // contain it. "unknown field `widht`" has no colon and is recognised by the prefix of the
    // actual text instead. Refusals of a value, such as "count must be at least 1", are compared
    // whole.
    if (c.want.find(": ") != std::string::npos ||
        text.rfind("parsing shape_finder params", 0) == 0) {
      EXPECT_NE(text.find(c.want), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, c.want);
    }
  }

  // The accepted ends of the ranges: tolerance 0 and 0.99, smoothness 100 and a count of 1000. A
  // segment may do without a length, and it may be sought in a ring as long as no polarity is
  // asked for.
  for (const std::string& taken :
       {box + "shape = { kind = 'circle', radius = 5, scale_tolerance = 0 }",
        box + "shape = { kind = 'circle', radius = 5, scale_tolerance = 0.99 }\nedges = { "
              "smoothness = 100 }",
        ring + segment, box + segment + "edges = { polarity = 'light_to_dark' }",
        box + "shape = { kind = 'segment', length = 50 }\nfit = { count = 1000 }"}) {
    ShapeFinderNode node;
    Result<NodePorts> ports = node.configure(params(taken));
    EXPECT_TRUE(ports.ok()) << taken << "\n" << ports.error().text();
  }
}

// The node's ports are declared in code and described again in its manifest. The test compares the
// two by name, order and type, so that one cannot change without the other.
TEST(ShapeFinderConfigure, PortsAgreeWithTheManifest) {
  NodeRegistry registry = registry_new();
  ASSERT_TRUE(register_builtin_nodes(registry).ok());
  std::unique_ptr<Node> node = std::move(registry_create_node(registry, "shape_finder")).value();
  // Three shapes are asked for so that the numbered ports repeat, and the fixture reference brings
  // in the optional input.
  const toml::Value settings = params(
      "shape = { kind = 'circle', radius = 20 }\nfit = { count = 3 }\n"
      "region = { kind = 'rect', center = [60, 60], size = [80, 80], relative_to = 'loc.fixture' "
      "}");
  Result<NodePorts> ports = node->configure(settings);
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  Result<Manifest> manifest = manifest_load(builtin_manifest_text("shape_finder"));
  ASSERT_TRUE(manifest.ok()) << manifest.error().text();

  std::vector<std::string> declared;
  for (const PortDecl& out : ports->outputs) declared.push_back(out.name);
  EXPECT_EQ(declared, manifest_port_names(*manifest, settings));
  // Four ports for the whole search and six for each of three shapes, 22 in all. Shape 1 starts at
  // index 4 and the last port of shape 3 is at 4 + 2 x 6 + 5 = 21.
  ASSERT_EQ(declared.size(), 4u + 18u);
  EXPECT_EQ(declared[4], "shape1_position");
  EXPECT_EQ(declared[21], "shape3_fixture");
  for (const PortDecl& out : ports->outputs) {
    std::string pattern = out.name;
    // The manifest describes a numbered port once, with "{n}" for the number. Everything before
    // the first underscore is replaced, so "shape3_fixture" becomes "shape{n}_fixture", whatever
    // number of digits it has.
    if (pattern.rfind("shape", 0) == 0) pattern = "shape{n}" + pattern.substr(pattern.find('_'));
    const PortSpec* spec = nullptr;
    for (const PortSpec& p : manifest->port) {
      if (p.name == pattern) spec = &p;
    }
    // Fatal, because `spec` is dereferenced right below.
    ASSERT_NE(spec, nullptr) << out.name;
    Result<ValueType> type =
        parse_value_type(spec->type, spec->dimension ? &*spec->dimension : nullptr);
    ASSERT_TRUE(type.ok());
    // For an array the port's type includes the layout of its records, which the manifest gives
    // separately. The kind is therefore compared first and the record type on its own.
    if (out.port_type.kind == ValueTypeKind::Array) {
      EXPECT_EQ(type->kind, ValueTypeKind::Array);
      EXPECT_EQ(spec->caption, "{coverage}");
      Result<ValueType> record = port_record_type(*manifest, "occurrences", settings);
      ASSERT_TRUE(record.ok());
      EXPECT_EQ(*record, out.port_type.element()) << out.name;
    } else {
      EXPECT_EQ(*type, out.port_type) << out.name;
    }
  }
  ASSERT_EQ(ports->inputs.size(), 2u);
  EXPECT_EQ(ports->inputs[1].name, "region.relative_to");
  EXPECT_EQ(manifest->check.size(), 3u);
}

TEST(ShapeFinderRun, SmoothingVariance) {
  // The box radius k rounds smoothness / 20 half away from zero; the variance grows with 2k + 1.
  const std::pair<double, double> cases[] = {
      {50, 8.5 + 1.0 / 12},           {0, 0.5 + 1.0 / 12},
      {-5, 0.5 + 1.0 / 12},           {9.99, 0.5 + 1.0 / 12},
      {10, 4.0 / 3 + 0.5 + 1.0 / 12}, {100, 20.5 + 1.0 / 12}};
  for (const auto& [smoothness, variance] : cases) {
    EXPECT_NEAR(smoothing_variance(smoothness), variance, 1e-12) << smoothness;
  }
}

// Typed access to one run's answer. The getters use `std::get`, which throws if the port holds
// another kind of value, so a wrongly absent port ends the test instead of giving a default.
struct Ran : AnswerReader {
  bool found() const { return std::get<bool>(out("found").variant()); }
  const Array& occurrences() const { return std::get<Array>(out("occurrences").variant()); }
  const Absence& absence(std::string_view name) const {
    // Static, so that the reference returned after a failure stays valid; the failure is recorded
    // and the test goes on.
    static const Absence none{};
    const auto* a = std::get_if<Absence>(&out(name).variant());
    if (a == nullptr) ADD_FAILURE() << name << " is present";
    return a == nullptr ? none : *a;
  }
  const Scalar& scalar(std::string_view name) const {
    return std::get<Scalar>(out(name).variant());
  }
};

// Configures a new node and runs it once. The fixture is handed over only if given, which lets a
// test name one in the settings and leave it unconnected.
Ran run(const std::string& settings, const Image& picture,
        const std::optional<Fixture>& fixture = std::nullopt) {
  ShapeFinderNode node;
  Ran ran;
  Result<NodePorts> ports = node.configure(params(settings));
  EXPECT_TRUE(ports.ok()) << ports.error().text();
  // The refusal has been recorded by now; the empty answer makes later lookups fail too, rather
  // than running an unconfigured node.
  if (!ports.ok()) return ran;
  NodeInputs inputs;
  inputs.values.push_back({"image", Value(picture)});
  if (fixture) inputs.values.push_back({"region.relative_to", Value(*fixture)});
  Result<NodeAnswer> answer = node.run(inputs);
  EXPECT_TRUE(answer.ok()) << answer.error().text();
  if (answer.ok()) ran.answer = *answer;
  return ran;
}

std::string circle_settings(const char* polarity, int count = 1) {
  return std::string(kBoxSettings) + kCircle + "edges = { polarity = '" + polarity +
         "' }\nfit = { count = " + std::to_string(count) + " }\n";
}

// The hole is 130 levels darker than its surroundings of 190 and the boss 130 brighter than its
// 60, so the two pictures swap the same levels. Polarity is read outwards from the centre: leaving
// a hole goes from dark to light.
TEST(ShapeFinderRun, FindsHolesAndBossesByPolarity) {
  const Image hole = shape_test::discs(120, 120, 190, {{60.3, 59.6, 20, -130}});
  const Image boss = shape_test::discs(120, 120, 60, {{60.3, 59.6, 20, 130}});
  struct Case {
    const Image* picture;
    const char* polarity;
    bool found;
  };
  const Case cases[] = {{&hole, "dark_to_light", true},  {&hole, "light_to_dark", false},
                        {&hole, "either", true},         {&boss, "light_to_dark", true},
                        {&boss, "dark_to_light", false}, {&boss, "either", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture == &hole ? "hole " : "boss ") + c.polarity);
    const Ran ran = run(circle_settings(c.polarity), *c.picture);
    EXPECT_EQ(ran.found(), c.found);
    if (!c.found) continue;
    const Point centre = ran.point("shape1_position");
    // The centre is off the pixel grid on purpose. Rounding to the nearest pixel would give (60,
    // 60), off by 0.3 and 0.4, far beyond the tolerance of 0.05.
    EXPECT_NEAR(centre.x, 60.3, 0.05);
    EXPECT_NEAR(centre.y, 59.6, 0.05);
    EXPECT_NEAR(ran.number("shape1_size"), 20, 0.1);
    EXPECT_GT(ran.number("shape1_coverage"), 0.95);
    EXPECT_LT(ran.number("shape1_fit_error"), 0.2);
    // A circle has no orientation: its angle is not applicable and its fixture is ambiguous.
    EXPECT_EQ(ran.absence("shape1_angle").reason, AbsentReason::not_applicable);
    EXPECT_EQ(ran.detail("shape1_angle"),
              "a circle has no orientation; nothing about it distinguishes one rotation from "
              "another");
    const Fixture& f = std::get<Fixture>(ran.out("shape1_fixture").variant());
    EXPECT_EQ(f.angle, 0.0);
    EXPECT_TRUE(f.ambiguous);
    // The fixture sits exactly on the reported centre, with no second estimate of its own.
    EXPECT_EQ(f.x, centre.x);
  }
}

TEST(ShapeFinderRun, FewerThanAskedAndNothingFound) {
  // Three holes where four are asked for.
  const Image three = shape_test::discs(
      240, 120, 190, {{40, 40, 20, -130}, {120, 70, 20, -130}, {200, 50, 20, -130}}, 2.0, 3);
  const std::string wide = "region = { kind = 'rect', center = [120, 60], size = [236, 116] }\n";
  Ran ran =
      run(wide + kCircle + "edges = { polarity = 'dark_to_light' }\nfit = { count = 4 }", three);
  // `found` means that all the shapes asked for were found, so it is false here although three
  // holes are reported. The list holds the actual finds, while the numbered ports go up to the
  // count asked for.
  EXPECT_EQ(ran.number("count"), 3);
  EXPECT_FALSE(ran.found());
  EXPECT_EQ(ran.occurrences().items.size(), 3u);
  for (const char* port : {"shape4_position", "shape4_size", "shape4_angle", "shape4_coverage",
                           "shape4_fit_error", "shape4_fixture"}) {
    // An unfilled port is absent with reason `none`, as opposed to `not_applicable` for the angle
    // of a circle that was found.
    EXPECT_EQ(ran.absence(port).reason, AbsentReason::none);
    EXPECT_EQ(ran.detail(port), "only 3 of 4 shapes were found in the region");
  }
  EXPECT_EQ(ran.scalar("shape3_size").dim, Dimension{.length = 1});

  // A blank picture: no finds, every numbered port absent, the region still given.
  const Image blank = shape_test::discs(120, 120, 128, {}, 2.0, 4);
  // The region and the empty list must still be present, so a viewer can show where the search
  // took place.
  ran = run(circle_settings("either", 2), blank);
  EXPECT_EQ(ran.number("count"), 0);
  EXPECT_FALSE(ran.found());
  EXPECT_TRUE(ran.occurrences().items.empty());
  EXPECT_EQ(ran.detail("shape2_fixture"), "only 0 of 2 shapes were found in the region");
  EXPECT_NE(value_get_if<Region>(&ran.out("region").variant()), nullptr);
  // The answer lists its ports in declaration order.
  std::vector<std::string> names;
  for (const NamedValue& v : ran.answer) names.push_back(v.name);
  // Absent ports are listed too: 4 and 2 x 6 make 16 even with nothing found.
  ASSERT_EQ(names.size(), 16u);
  EXPECT_EQ(
      (std::vector<std::string>(names.begin(), names.begin() + 5)),
      (std::vector<std::string>{"count", "found", "occurrences", "region", "shape1_position"}));
}

TEST(ShapeFinderRun, CalibratedPictureScalesLengthsOnly) {
  Image picture = shape_test::discs(120, 120, 190, {{60, 60, 20, -130}});
  picture.mm_per_px = 0.05;
  const Ran ran = run(circle_settings("dark_to_light"), picture);
  ASSERT_TRUE(ran.found());
  // 20 pixels at 0.05 mm each are 1 mm, and the tolerance of 0.005 mm is the same 0.1 pixel as in
  // the uncalibrated test. Coverage is a fraction, so it is neither scaled nor marked as
  // calibrated.
  EXPECT_NEAR(ran.number("shape1_size"), 1.0, 0.005);
  EXPECT_TRUE(ran.scalar("shape1_size").calibrated);
  EXPECT_TRUE(ran.scalar("shape1_fit_error").calibrated);
  EXPECT_FALSE(ran.scalar("shape1_coverage").calibrated);
  EXPECT_GT(ran.number("shape1_coverage"), 0.95);
  const auto& position = std::get<PointValue>(ran.out("shape1_position").variant());
  // The point itself stays in pixels and carries the scale beside it, which is why it can be
  // compared directly with the outline's placement below.
  EXPECT_EQ(position.units.mm_per_px, 0.05);
  // The outline stays in pixels: a ring of the radius in pixels, placed on the find.
  const Record& record = std::get<Record>(ran.occurrences().items[0].variant());
  ASSERT_EQ(record.fields.back().name, "outline");
  const Region& outline = value_get<Region>(record.fields.back().value.variant());
  const auto& ring = std::get<RingSector>(outline.shapes[0].second);
  EXPECT_NEAR(ring.outer_rx, 20, 0.1);
  // Inner and outer radius are equal, so the ring has no width and draws as a plain circle line.
  EXPECT_EQ(ring.inner_ry, ring.outer_rx);
  EXPECT_EQ(ring.sweep, 360);
  // The ring is described around its own origin, and the pose carries that origin to the find. The
  // coordinates must match exactly, as they come from the same result.
  const Point placed = transform_apply(outline.pose, Point{0, 0});
  EXPECT_EQ(placed.x, position.point.x);
  EXPECT_EQ(placed.y, position.point.y);
}

TEST(ShapeFinderRun, RegionFollowsItsFixture) {
  // The box lies on nothing until the fixture moves it onto the hole and turns it.
  const Image picture = shape_test::discs(200, 200, 190, {{140, 130, 15, -130}});
  const std::string settings =
      "shape = { kind = 'circle', radius = 15 }\nedges = { polarity = 'dark_to_light' }\n"
      "region = { kind = 'rect', center = [40, 40], size = [50, 50], relative_to = 'loc.fixture' }";
  // Without the fixture the box covers 15 to 65 on both axes, nowhere near the hole at (140, 130).
  EXPECT_FALSE(run(settings, picture).found());
  Fixture f;
  f.angle = 30;
  // Region coordinates (40, 40) turned by 30 degrees counter-clockwise land on the hole.
  const double c = std::cos(30 * kRadiansPerDegree), s = std::sin(30 * kRadiansPerDegree);
  // With y pointing down, a counter-clockwise turn takes (x, y) to (x cos + y sin, -x sin + y
  // cos). The turned centre is about (54.64, 14.64), so the shift has to be about (85.36, 115.36)
  // to bring it to (140, 130).
  f.x = 140 - (40 * c + 40 * s);
  f.y = 130 - (-40 * s + 40 * c);
  const Point moved{140, 130};
  const Ran ran = run(settings, picture, f);
  ASSERT_TRUE(ran.found());
  EXPECT_NEAR(ran.point("shape1_position").x, 140, 0.05);
  EXPECT_NEAR(ran.point("shape1_position").y, 130, 0.05);
  const Region& shown = value_get<Region>(ran.out("region").variant());
  EXPECT_FALSE(transform_is_identity(shown.pose));
  // The reported region is the placed one: it holds the hole's centre and no longer the spot where
  // it was drawn.
  EXPECT_TRUE(region_contains(shown, moved.x, moved.y));
  EXPECT_FALSE(region_contains(shown, 40, 40));
}

// A straight edge through (cx, cy) running at `angle` degrees, bright (200) on its right and dark
// (50) on its left.
Image edge_picture(double cx, double cy, double angle) {
  // The right-hand side is 90 degrees clockwise from the running direction, and the sine is
  // negated because y points down. At angle 0 the normal is (0, 1), so the bright half is the
  // lower one.
  const double t = (angle - 90) * kRadiansPerDegree;  // towards the bright side
  const double nx = std::cos(t), ny = -std::sin(t);
  return shape_test::draw(200, 150, [=](double x, double y) {
    return (x - cx) * nx + (y - cy) * ny > 0 ? 200.0 : 50.0;
  });
}

// The box lies around (100, 75), the middle of the 200 by 150 picture and the point the single
// edges pass through. Its angle sets the arrow against which polarity is judged.
std::string segment_settings(const char* polarity, double box_angle, int count = 1) {
  return "shape = { kind = 'segment' }\nedges = { polarity = '" + std::string(polarity) +
         "' }\nfit = { count = " + std::to_string(count) +
         ", coverage_min = 0.8 }\nregion = { kind = 'rect', center = [100, 75], size = [120, "
         "90], angle = " +
         std::to_string(box_angle) + " }\n";
}

TEST(ShapeFinderRun, SegmentsByTheSideOfTheBox) {
  // A dark-to-light edge running along the box's arrow, bright side on its right.
  const Image along = edge_picture(100, 75, 20);
  Ran ran = run(segment_settings("dark_to_light", 20), along);
  ASSERT_TRUE(ran.found());
  EXPECT_NEAR(ran.number("shape1_angle"), 20, 0.5);
  EXPECT_GT(ran.number("shape1_size"), 80);
  const Fixture& f = std::get<Fixture>(ran.out("shape1_fixture").variant());
  EXPECT_FALSE(f.ambiguous);
  EXPECT_EQ(f.angle, ran.number("shape1_angle"));
  const Point middle = ran.point("shape1_position");
  // Measures the distance from the middle of the segment to the true line, using the edge's normal
  // (sin 20, cos 20). Where along the edge the segment lies is left open, as a straight edge does
  // not fix it.
  EXPECT_NEAR((middle.x - 100) * std::sin(20 * kRadiansPerDegree) +
                  (middle.y - 75) * std::cos(20 * kRadiansPerDegree),
              0, 0.3);
  // The same edge with the opposite polarity must give nothing; the search may not turn the
  // segment round to make it fit.
  EXPECT_FALSE(run(segment_settings("light_to_dark", 20), along).found());

  // A vertical edge, bright on the left of an upward arrow: the segment runs downward.
  const Image vertical = edge_picture(100, 75, -90);
  ran = run(segment_settings("either", 90), vertical);
  ASSERT_TRUE(ran.found());
  // The reported direction keeps the bright side on the segment's right, even when this runs
  // against the box's arrow of 90.
  EXPECT_NEAR(ran.number("shape1_angle"), -90, 0.5);

  // A bright bar: its two sides face opposite ways.
  const Image bar =
      shape_test::draw(200, 150, [](double, double y) { return y > 60 && y < 90 ? 200.0 : 50.0; });
  ran = run(segment_settings("either", 0, 2), bar);
  ASSERT_TRUE(ran.found());
  const double a1 = ran.number("shape1_angle"), a2 = ran.number("shape2_angle");
  // The upper side of the bar has bright below it and runs at about 0, the lower side at about 180
  // or -180. The absolute difference makes the order of the two finds irrelevant.
  EXPECT_NEAR(std::fabs(a1 - a2), 180, 1.0);
  // Angles lie from -180 up to but not including 180, so a segment pointing exactly left is
  // reported as -180.
  for (double a : {a1, a2}) {
    EXPECT_GE(a, -180);
    EXPECT_LT(a, 180);
  }
}

}  // namespace
}  // namespace velmor::nodes::shape_finder
