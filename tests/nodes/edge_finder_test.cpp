// The edge_finder node as the registry makes it: configured from TOML settings and run on
// pictures the tests draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "node_test_support.hpp"
#include "nodes/edge/edge_finder_node.hpp"

namespace velmor::nodes::edge_finder {
namespace {

// Settings and answers give angles in degrees, while std::cos and std::sin take radians.
constexpr double kRadiansPerDegree = 0.017453292519943295;

// A Mono8 picture whose grey level at each pixel centre is `level(x, y)`.
Image draw(std::uint32_t w, std::uint32_t h, const std::function<double(double, double)>& level) {
  // One side is widened before the multiplication, so the product is taken in size_t and not in 32
  // bits.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Levels are sampled at pixel centres, so a step at x = 45 falls exactly between column 44
      // (centre 44.5) and column 45 (centre 45.5). The cast drops fractions, and `level` has to
      // stay within 0..255, because converting a double outside that range to uint8_t is
      // undefined.
      px[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(level(x + 0.5, y + 0.5));
    }
  }
  Image image;
  image.frame = Frame::create(w, h, FrameFormat::Mono8, std::move(px)).value();
  return image;
}

// A straight edge through (60, 50), dark (50) behind it and bright (200) ahead of it along the
// direction `angle`.
Image edge_picture(double angle) {
  // Image y grows downwards, so the direction of `angle` is (cos, -sin) and angles turn
  // counter-clockwise on the screen. At 90 degrees the bright side is the top of the picture.
  const double c = std::cos(angle * kRadiansPerDegree), s = std::sin(angle * kRadiansPerDegree);
  // The signed distance from the edge picks one of two levels with nothing in between. A tilted
  // edge is therefore a staircase of whole pixels, which is why the tests on turned edges allow
  // wider tolerances.
  return draw(120, 100,
              [=](double x, double y) { return (x - 60) * c - (y - 50) * s < 0 ? 50.0 : 200.0; });
}

// Vertical bands: level `levels[i]` from column `starts[i]` on.
Image bands(std::vector<std::pair<double, double>> from_level) {
  return draw(120, 100, [=](double x, double) {
    // The last entry whose start is not beyond x wins, so the entries must come in ascending order
    // of start. With {0, 50}, {45, 100}, {75, 200}, x = 80.5 passes all three and ends on 200,
    // while x = 44.5 stays at 50.
    double level = 0;
    for (const auto& [from, l] : from_level) {
      if (x >= from) level = l;
    }
    return level;
  });
}

// What one run of the node gave: the declared ports and, through AnswerReader, the answer. Both
// accessors use std::get, which throws when the output holds another type, so an unexpected
// absence fails the test instead of passing as a value.
struct Ran : AnswerReader {
  NodePorts ports;

  bool found() const { return std::get<bool>(out("found").variant()); }
  const Array& occurrences() const { return std::get<Array>(out("occurrences").variant()); }
};

// Configures a fresh node and runs it once, so no state passes between cases. The function returns
// a value, which rules out gtest's ASSERT macros; it uses EXPECT and returns early instead,
// leaving `ports` and `answer` as they were constructed when a step fails.
Ran run(std::string_view settings, const Image& picture,
        const std::optional<Fixture>& fixture = std::nullopt) {
  EdgeFinderNode node;
  Ran ran;
  Result<NodePorts> ports = node.configure(params(settings));
  // The streamed message is evaluated only when the expectation fails, so error() is not called on
  // a good result.
  EXPECT_TRUE(ports.ok()) << ports.error().text();
  if (!ports.ok()) return ran;
  ran.ports = *ports;
  NodeInputs inputs;
  // Inputs are matched to the node by port name. These are the two names that DeclaresItsPorts
  // expects, and the second is supplied only for a region with a `relative_to`.
  inputs.values.push_back({"image", Value(picture)});
  if (fixture) inputs.values.push_back({"region.relative_to", Value(*fixture)});
  Result<NodeAnswer> answer = node.run(inputs);
  EXPECT_TRUE(answer.ok()) << answer.error().text();
  if (answer.ok()) ran.answer = *answer;
  return ran;
}

// A `region` line for a rectangle, with the angle in degrees. std::to_string writes six decimals
// and no exponent, so 40 becomes 40.000000 and 1e12 is written out in full. The closing newline
// lets callers append the next setting directly.
std::string box(double cx, double cy, double w, double h, double angle = 0) {
  return "region = { kind = 'rect', center = [" + std::to_string(cx) + ", " + std::to_string(cy) +
         "], size = [" + std::to_string(w) + ", " + std::to_string(h) +
         "], angle = " + std::to_string(angle) + " }\n";
}

TEST(EdgeFinderConfigure, RefusesBadSettingsInOrder) {
  // Both pieces are acceptable settings, so a refusal comes from what a case leaves out, replaces
  // or adds.
  const std::string rect = box(50, 50, 40, 20);
  const std::string edge = "edge = { min_contrast = 20 }\n";
  struct Case {
    std::string settings;
    std::string message;
  };
  // The first case has several faults at once: `search_angle`, a zero count, an unknown key, and
  // no region or edge. Its expected message fixes which of them is reported. The size cases sit
  // outside both limits: a box 2 px long has fewer than three samples, and one of 1e12 px has more
  // than 16384.
  const Case cases[] = {
      {"search_angle = 5\nfit = { count = 0 }\nnope = 1\n",
       "`search_angle` is not built. Angular search sweeps the region through a range of angles "
       "looking for the part's rotation; a `shape_finder` upstream recovers the same rotation "
       "from two edges once, and the region's `relative_to` then follows it. Use that; angular "
       "search arrives only if a pipeline turns up that cannot."},
      {rect, "parsing edge_finder params: missing field `edge`"},
      {rect + "edge = { polarity = 'up' }\n", "parsing edge_finder params"},
      {edge, "parsing edge_finder params: missing field `region`"},
      {rect + "edge = { min_contrast = 20, smoothness = 100.5 }\n",
       "smoothness is a percentage, so it lies in 0..100; got 100.5"},
      {rect + "edge = { min_contrast = 20, smoothness = -1 }\n",
       "smoothness is a percentage, so it lies in 0..100; got -1"},
      {rect + "edge = { min_contrast = 0 }\n",
       "min_contrast is the intensity difference across the edge, in grey levels, and every pair "
       "of pixels differs by something. A threshold of 0 makes `found` true on a blank frame, "
       "which removes the signal the verdict depends on."},
      {rect + edge + "fit = { count = 0 }\n", "fit.count must be at least 1"},
      {rect + edge + "fit = { count = 3, min_count = 4 }\n",
       "fit.min_count is 4 but only 3 occurrence(s) are looked for, so `found` could never be "
       "true."},
      {rect + edge + "angle = { sub_regions = 0 }\n", "angle.sub_regions must be at least 1"},
      {rect + edge + "angle = { max_outlier_distance = 0 }\n",
       "angle.max_outlier_distance is a distance in pixels, so it must be positive; got 0"},
      {"region = { kind = 'blob' }\n" + edge, "parsing edge_finder region"},
      {"region = { shape = [{ kind = 'rect', center = [5, 5], size = [4, 4] }, { kind = 'rect', "
       "center = [9, 9], size = [4, 4] }] }\n" +
           edge,
       "the search region: has 2 added shapes; a caliper searches along one direction and takes "
       "it from one rectangle. Subtracting shapes is fine and masks the scan — it is adding a "
       "second that has no single answer."},
      {"region = { kind = 'polygon', points = [[0, 0], [9, 0], [0, 9]] }\n" + edge,
       "the search region: is a polygon, which has no search direction. Rotate a `rect` instead: "
       "its angle *is* the direction. Curved boundaries are `shape_finder`'s (circles and "
       "segments today); a circular caliper marker riding a ring region is not built yet."},
      {box(50, 50, 2, 20) + edge,
       "the search region: is 2 x 20 px; a scan needs at least three samples along it and one "
       "across."},
      {box(50, 50, 1e12, 20) + edge,
       "the search region: is 1000000000000 x 20 px; a scan reads at most 16384 samples along it "
       "and 16384 lines across, the largest side of any picture."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    EdgeFinderNode node;
    Result<NodePorts> ports = node.configure(params(c.settings));
    // This has to stop the test, because error() on the next line needs a failed result.
    ASSERT_FALSE(ports.ok());
    // Only the beginning is compared, so a case can give just the stable part of a message, such
    // as "parsing edge_finder params". A text shorter than expected gives a shorter substring and
    // still fails.
    EXPECT_EQ(ports.error().text().substr(0, c.message.size()), c.message);
  }
}

TEST(EdgeFinderConfigure, DeclaresItsPorts) {
  EdgeFinderNode node;
  // The edges of the accepted ranges, and a box with a shape cut out of it.
  Result<NodePorts> ports = node.configure(params(
      "image = 'cam.image'\nedge = { min_contrast = 300, smoothness = 100 }\nregion = { shape = "
      "[{ kind = 'rect', center = [50, 50], size = [40, 20] }, { kind = 'polygon', op = "
      "'subtract', points = [[40, 40], [45, 40], [45, 60]] }], relative_to = 'loc.fixture' }"));
  // The loops below dereference `ports`, so a refusal has to end the test here.
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  std::vector<std::string> inputs, outputs;
  // Names are gathered in declaration order and compared as vectors, so moving a port fails the
  // test just as renaming one does.
  for (const PortDecl& p : ports->inputs) inputs.push_back(p.name);
  for (const PortDecl& p : ports->outputs) outputs.push_back(p.name);
  EXPECT_EQ(inputs, (std::vector<std::string>{"image", "region.relative_to"}));
  EXPECT_EQ(outputs,
            (std::vector<std::string>{
                "found", "count", "position", "start_position", "end_position", "angle", "strength",
                "contrast", "straightness", "fixture", "region", "occurrences", "stats"}));
  // Index 5 is `angle` in the list checked just above; inserting a port before it shifts this
  // index.
  EXPECT_EQ(value_type_name(ports->outputs[5].port_type),
            value_type_name(ValueType::f32(Dimension{.angle = 1})));
}

TEST(EdgeFinderBox, GridOrBilinear) {
  struct Case {
    Rect rect;
    bool grid;
  };
  // Samples lie half a pixel in from the box's sides and one pixel apart. A 9 px box centred on x
  // = 10.5 starts at 10.5 - 4.5 + 0.5 = 6.5, a pixel centre; moved to 10.7 it starts at 6.7 and
  // must be interpolated. Turned by 90, the 8 x 4 box at (10, 20) has samples from y = 23.5 and
  // lines at x = 8.5 to 11.5, so whole-number centres suit even sizes.
  const Case cases[] = {
      {{{10.5, 20.5}, 9, 3, 0}, true},   {{{10.5, 20.5}, 9, 3, 10}, false},
      {{{10.5, 20.5}, 9, 3, 180}, true}, {{{10.7, 20.5}, 9, 3, 0}, false},
      {{{10, 20}, 8, 4, 90}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect.angle);
    const Result<SearchBox> b = search_box_from_region(region_from_shape(c.rect));
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(reads_on_grid(*b), c.grid);
  }
}

// The grid reading, against nearest-pixel reading of each sample as the formula places it: boxes
// turned each quarter way, running off the picture, with strips whose lines fall on half pixels,
// and with a cut-out.
TEST(EdgeFinderBox, GridReadingMatchesEverySampleRead) {
  // The seed is fixed and the standard defines the generator's sequence, so every run sees the
  // same noise.
  std::mt19937 rng(11);
  std::vector<std::uint8_t> noise(30 * 20);
  for (auto& v : noise) v = static_cast<std::uint8_t>(rng());
  Image picture;
  // `noise` is copied into the frame, not moved, because the comparison below reads it again.
  picture.frame = Frame::create(30, 20, FrameFormat::Mono8, noise).value();
  struct Case {
    Rect rect;
    std::uint32_t strips;
    bool cut;
  };
  // The second case is the half-pixel one: two strips in a height of 7 are 3.5 px each, so the
  // second strip's first line lies 0.5 px from the centre line y = 10.5. It runs midway between
  // two pixel rows, and both readings must break the tie the same way.
  const Case cases[] = {
      {{{5, 6}, 16, 6, 0}, 3, false},     {{{26, 10.5}, 16, 7, 180}, 2, false},
      {{{14, 2.5}, 12, 5, 90}, 1, false}, {{{14, 18.5}, 12, 5, -90}, 2, true},
      {{{15, 10.5}, 40, 7, 0}, 2, true},  {{{15.5, 10}, 9, 30, 270}, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect.angle);
    SCOPED_TRACE(c.rect.center.x);
    Region region = region_from_shape(c.rect);
    if (c.cut) {
      region.shapes.emplace_back(ShapeOp::Subtract, Polygon{{{10, 5}, {20, 9}, {12, 16}}});
    }
    const SearchBox b = search_box_from_region(region).value();
    // Without this check a box that is off the grid would be read by interpolation, and the exact
    // comparison below would test the wrong path.
    ASSERT_TRUE(reads_on_grid(b));
    const std::vector<StripSums> strips = strip_sums(picture, region, b, c.strips);
    ASSERT_EQ(strips.size(), c.strips);
    const double sw = b.height / c.strips;
    // A strip takes as many whole lines as fit, and at least one: 3.5 px gives 3 lines.
    const auto lines = static_cast<int>(std::max(1.0, std::floor(sw)));
    const auto n = static_cast<std::size_t>(std::max(std::floor(b.width), 3.0));
    for (std::uint32_t s = 0; s < c.strips; ++s) {
      std::vector<double> sums(n, 0);
      std::vector<std::uint32_t> counts(n, 0);
      for (int a = 0; a < lines; ++a) {
        // Strip s begins s * sw from one long side of the box, and the extra 0.5 puts each line in
        // the middle of its pixel-wide band.
        const double o = s * sw - b.height / 2 + 0.5 + a;
        for (std::size_t j = 0; j < n; ++j) {
          const double t = -b.width / 2 + 0.5 + static_cast<double>(j);
          const double x = b.centre.x + t * b.direction.x + o * b.across.x;
          const double y = b.centre.y + t * b.direction.y + o * b.across.y;
          // Pixel k covers k to k + 1 with its centre at k + 0.5, so half a pixel is taken off
          // before rounding. std::round sends ties away from zero: y = 10 gives 9.5 and reads row
          // 10.
          const double px = std::round(x - 0.5), py = std::round(y - 0.5);
          // Samples off the picture add neither level nor count. The test is made on doubles,
          // before the cast, since converting a negative double to size_t is undefined.
          if (px < 0 || px >= 30 || py < 0 || py >= 20) continue;
          // The cut-out is tested at the sample point itself, not at the centre of the pixel read
          // for it; on half-pixel lines the two differ.
          if (c.cut && !region_contains(region, x, y)) continue;
          sums[j] += noise[static_cast<std::size_t>(py) * 30 + static_cast<std::size_t>(px)];
          ++counts[j];
        }
      }
      // Exact equality is fair here, because sums of whole grey levels this small are exact in a
      // double.
      EXPECT_EQ(strips[s].sums, sums) << "strip " << s;
      // Counts are compared as well, since a sum of 0 could mean either a hole or black pixels.
      EXPECT_EQ(strips[s].counts, counts) << "strip " << s;
    }
  }
}

// One straight edge crossed by boxes turned every way: on the grid at 0 and 180, interpolated at
// 10 and 30. The angle keeps the bright side on the right.
TEST(EdgeFinderRun, FindsAStepAtAnyBoxAngle) {
  struct Case {
    double box_angle, edge_angle;
    const char* polarity;
    bool found;
    double angle;
  };
  // The expected angle is the edge picture's angle plus 90, wrapped: 30 gives 120, and 210 gives
  // 300, reported as -60. The box's own direction does not enter, so the box at 180 meets the same
  // edge as a fall and still reports 90. In the second case the only step is a rise, so
  // `light_to_dark` finds nothing.
  const Case cases[] = {
      {0, 0, "dark_to_light", true, 90},   {0, 0, "light_to_dark", false, 0},
      {180, 0, "light_to_dark", true, 90}, {10, 10, "dark_to_light", true, 100},
      {30, 30, "either", true, 120},       {30, 210, "light_to_dark", true, -60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box_angle);
    SCOPED_TRACE(c.polarity);
    const Ran r = run(box(60, 50, 40, 24, c.box_angle) +
                          "edge = { min_contrast = 20, polarity = '" + c.polarity + "' }\n",
                      edge_picture(c.edge_angle));
    EXPECT_EQ(r.found(), c.found);
    EXPECT_EQ(r.number("count"), c.found ? 1 : 0);
    // With no edge the outputs carry a reason in place of a value, so the value checks below are
    // skipped.
    if (!c.found) {
      EXPECT_EQ(r.detail("angle"), "no transition in the region reached min_contrast 20.0 gl");
      continue;
    }
    const Point p = r.point("position");
    EXPECT_NEAR(p.x, 60, 0.6);
    EXPECT_NEAR(p.y, 50, 0.6);
    EXPECT_NEAR(r.number("angle"), c.angle, 2.0);
    // The full step is 200 - 50; the margin leaves room for interpolated samples.
    EXPECT_NEAR(r.number("contrast"), 150, 0.5);
    // Walking from start to end goes the way the angle points.
    const Point s = r.point("start_position"), e = r.point("end_position");
    // The dot product with (cos, -sin) is positive only when start to end runs with the angle; a
    // swapped pair would give a negative length.
    const double a = r.number("angle") * kRadiansPerDegree;
    EXPECT_GT((e.x - s.x) * std::cos(a) - (e.y - s.y) * std::sin(a), 10);
    const auto* f = std::get_if<Fixture>(&r.out("fixture").variant());
    // A fixture output holding an absence gives a null pointer, which must stop the test before it
    // is dereferenced.
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->ambiguous);
    EXPECT_DOUBLE_EQ(f->angle, r.number("angle"));
  }
}

// Two edges 30 px apart, the one further along twice as strong.
TEST(EdgeFinderRun, SelectsWhichEdgesToKeep) {
  const Image picture = bands({{0, 50}, {45, 100}, {75, 200}});
  struct Case {
    std::string fit;
    std::vector<double> xs;  // of the occurrences, in order
  };
  // The box covers x from 30 to 90 and holds a rise of 50 at 45 and one of 100 at 75. Strength
  // decides which edges are kept, not their order: two strongest are still listed as 45, 75.
  // Asking for three lists both edges that exist.
  const Case cases[] = {
      {"select = 'first'", {45}},
      {"select = 'last'", {75}},
      {"select = 'strongest'", {75}},
      {"select = 'strongest', count = 2", {45, 75}},
      {"select = 'first', count = 3", {45, 75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fit);
    const Ran r = run(
        box(60, 50, 60, 24) + "edge = { min_contrast = 20 }\nfit = { " + c.fit + " }\n", picture);
    // The loop indexes the occurrences by `xs`, so the sizes must agree before it starts.
    ASSERT_EQ(r.occurrences().items.size(), c.xs.size());
    for (std::size_t i = 0; i < c.xs.size(); ++i) {
      const auto& record = std::get<Record>(r.occurrences().items[i].variant());
      // Fields are read by index, so the name is checked to confirm that index 0 is the position.
      EXPECT_EQ(record.fields[0].name, "position");
      EXPECT_NEAR(std::get<PointValue>(record.fields[0].value.variant()).point.x, c.xs[i], 1e-9);
    }
    // The single-valued port reports the first listed occurrence, which is not necessarily the
    // strongest.
    EXPECT_NEAR(r.point("position").x, c.xs.front(), 1e-9);
    // Without a `min_count`, two edges out of three wanted are not enough for `found`, though both
    // are listed.
    EXPECT_EQ(r.found(), c.fit.find("count = 3") == std::string::npos);
  }
}

// Equal mean contrasts under `strongest` keep the edges in order along the arrow: a rise and a
// fall of 50 keep the rise, which comes first.
TEST(EdgeFinderRun, StrongestTiesKeepTheFirstEdge) {
  const Image picture = bands({{0, 50}, {45, 100}, {75, 50}});
  const Ran r =
      run(box(60, 50, 60, 24) + "edge = { min_contrast = 20 }\nfit = { select = 'strongest' }\n",
          picture);
  // The rise at 45 and the fall at 75 are both 50 in size, so strength alone cannot choose the one
  // edge that is kept.
  ASSERT_EQ(r.occurrences().items.size(), 1u);
  EXPECT_NEAR(r.point("position").x, 45, 1e-9);
}

// What one, two and three strips can say about an edge.
TEST(EdgeFinderRun, SubRegionsDecideWhatIsMeasured) {
  const Image picture = edge_picture(0);
  // One point gives a position but no direction, two give a line and its angle, and from three on
  // the scatter about that line means something. Each step turns one more group of outputs from an
  // absence into a value.
  for (int strips : {1, 2, 3}) {
    SCOPED_TRACE(strips);
    const Ran r =
        run(box(60, 50, 40, 24) + "edge = { min_contrast = 20 }\nangle = { sub_regions = " +
                std::to_string(strips) + " }\n",
            picture);
    ASSERT_TRUE(r.found());
    const auto& f = std::get<Fixture>(r.out("fixture").variant());
    // The fixture is present even from one point; the flag marks that its angle of 0 was not
    // measured.
    EXPECT_EQ(f.ambiguous, strips == 1);
    if (strips == 1) {
      EXPECT_EQ(f.angle, 0);
      EXPECT_EQ(r.detail("angle"),
                "fewer than two sub-region points survived, so no line could be fitted. Raise "
                "angle.sub_regions, widen angle.max_outlier_distance, or accept that this edge "
                "has no measurable angle");
      EXPECT_EQ(r.detail("start_position"),
                "one sub-region point survived, so the edge has a position and no extent");
      EXPECT_EQ(r.detail("stats"),
                "fewer than two sub-region points survived, so there is no line for them to be "
                "spread around");
    } else {
      EXPECT_NEAR(r.number("angle"), 90, 1e-9);
      EXPECT_TRUE(std::holds_alternative<Record>(r.out("stats").variant()));
    }
    if (strips < 3) {
      EXPECT_EQ(r.detail("straightness"),
                "fewer than three sub-region points survived; two lie on their own line exactly, "
                "so a residual from them says nothing about the edge");
      // The occurrence's last field gives the same reason in shorter words. at(0) throws on an
      // empty list instead of reading past it.
      const auto& record = std::get<Record>(r.occurrences().items.at(0).variant());
      EXPECT_EQ(std::get<Absence>(record.fields.back().value.variant()).detail,
                "fewer than three sub-region points survived");
    } else {
      // The edge is upright and falls between two columns, so the three points are in line and no
      // residual is left.
      EXPECT_NEAR(r.number("straightness"), 0, 1e-9);
      // The ends lie on the middle lines of the outer strips: 8 px either side of the centre.
      EXPECT_NEAR(r.point("start_position").y, 58, 1e-9);
      // An angle of 90 points up the picture, towards smaller y, so the end is the upper strip's
      // middle: the box starts at 50 - 12 = 38, and half of an 8 px strip further is 42.
      EXPECT_NEAR(r.point("end_position").y, 42, 1e-9);
    }
  }
}

// An edge whose lower part is shifted 15 px along the arrow: with an outlier distance of 10 the
// shifted strip point starts an edge of its own.
TEST(EdgeFinderRun, FarStripPointStartsItsOwnEdge) {
  // The box covers y from 38 to 62. Cut into three strips it divides at 46 and 54, so the shift at
  // 54 meets a strip border and each strip crosses one clean step.
  const Image picture =
      draw(120, 100, [](double x, double y) { return x >= (y >= 54 ? 75 : 60) ? 200.0 : 50.0; });
  const Ran r =
      run(box(60, 50, 60, 24) + "edge = { min_contrast = 20 }\nfit = { count = 2 }\n", picture);
  ASSERT_EQ(r.occurrences().items.size(), 2u);
  // A single line through all three points would pull the position towards 75; exactly 60 shows
  // that the shifted point was left out.
  EXPECT_NEAR(r.point("position").x, 60, 1e-9);
  EXPECT_NEAR(r.number("angle"), 90, 1e-9);  // the two upper strips
  const auto& second = std::get<Record>(r.occurrences().items[1].variant());
  EXPECT_NEAR(std::get<PointValue>(second.fields[0].value.variant()).point.x, 75, 1e-9);
  // The second edge has one strip point, so its fixture, field 4 of the record, has a place but no
  // measured angle.
  EXPECT_TRUE(std::get<Fixture>(second.fields[4].value.variant()).ambiguous);
}

// A false edge under a shape cut out of the box is never read: the cut-out samples are holes.
TEST(EdgeFinderRun, SubtractedShapeMasksTheScan) {
  // There are rises at 40 and 75 and a fall at 60, which the polarity excludes. Unmasked, the rise
  // at 40 is reported.
  const Image picture = bands({{0, 50}, {40, 200}, {60, 50}, {75, 200}});
  const std::string edge = "edge = { min_contrast = 20, polarity = 'dark_to_light' }\n";
  const Ran whole = run(box(60, 50, 60, 24) + edge, picture);
  EXPECT_NEAR(whole.point("position").x, 40, 1e-9);
  // The polygon hides x from 33 to 47 and reaches past the box above and below, so every line
  // loses the same columns. The level is 50 before the hole and 200 after it; that difference must
  // not be bridged into an edge, which leaves 75 as the answer.
  const Ran masked =
      run("region = { shape = [{ kind = 'rect', center = [60, 50], size = [60, 24] }, { kind = "
          "'polygon', op = 'subtract', points = [[33, 30], [47, 30], [47, 70], [33, 70]] }] }\n" +
              edge,
          picture);
  ASSERT_TRUE(masked.found());
  EXPECT_NEAR(masked.point("position").x, 75, 1e-9);
}

// Off the picture the profile has holes, not zeros: a bright picture's border is no edge.
TEST(EdgeFinderRun, BoxOffThePictureFindsNoBorder) {
  const Image bright = draw(120, 100, [](double, double) { return 200.0; });
  // The box covers x from -20 to 20, half of it off the picture. Read as zeros, that half would
  // make a step of 200 at x = 0, far above the minimum.
  const Ran r = run(box(0, 50, 40, 24) + "edge = { min_contrast = 12.5 }\n", bright);
  EXPECT_FALSE(r.found());
  EXPECT_EQ(r.number("count"), 0);
  EXPECT_TRUE(r.occurrences().items.empty());
  // The searched region is reported even when nothing is found in it.
  EXPECT_TRUE(value_holds<Region>(r.out("region").variant()));
  // Every measured output gives the one underlying reason, with the minimum printed to one
  // decimal.
  for (const char* port : {"position", "angle", "fixture", "stats", "straightness"}) {
    EXPECT_EQ(r.detail(port), "no transition in the region reached min_contrast 12.5 gl");
  }
  // With no minimum, finding nothing is found.
  EXPECT_TRUE(
      run(box(0, 50, 40, 24) + "edge = { min_contrast = 5 }\nfit = { min_count = 0 }\n", bright)
          .found());
  // A box wholly off the picture is the same nothing.
  EXPECT_FALSE(run(box(-500, -500, 40, 24) + "edge = { min_contrast = 5 }\n", bright).found());
}

// On a calibrated picture the lengths are millimetres and the points carry the scale.
TEST(EdgeFinderRun, CalibratedPictureMeasuresInMillimetres) {
  // The step moves by 1 px at y = 50, the border between the second and third of four 6 px strips.
  // The strip points therefore lie at about 60, 60, 61 and 61, which cannot be in line, and the
  // straightness is above zero.
  Image picture =
      draw(120, 100, [](double x, double y) { return x >= (y >= 50 ? 61 : 60) ? 200.0 : 50.0; });
  picture.mm_per_px = 0.05;
  const Ran r = run(
      box(60, 50, 40, 24) + "edge = { min_contrast = 20 }\nangle = { sub_regions = 4 }\n", picture);
  ASSERT_TRUE(r.found());
  const auto& straightness = std::get<Scalar>(r.out("straightness").variant());
  EXPECT_TRUE(straightness.calibrated);
  EXPECT_GT(straightness.value, 0);
  const auto& position = std::get<PointValue>(r.out("position").variant());
  // The scale is handed on unchanged, so exact equality holds.
  EXPECT_EQ(position.units.mm_per_px, 0.05);
  const auto& stats = std::get<Record>(r.out("stats").variant());
  // Fields 3 and 5 are read by index below, so the record's size is checked first.
  ASSERT_EQ(stats.fields.size(), 6u);
  EXPECT_TRUE(std::get<Scalar>(stats.fields[3].value.variant()).calibrated);  // stddev
  EXPECT_EQ(std::get<Scalar>(stats.fields[5].value.variant()).value, 4);      // count
  // Uncalibrated, the same straightness in pixels is 20 times the number.
  picture.mm_per_px.reset();
  // The box, settings and pixels are the same as before; only the scale is gone, so the ratio of
  // the two results is 1 / 0.05.
  const Ran px = run(
      box(60, 50, 40, 24) + "edge = { min_contrast = 20 }\nangle = { sub_regions = 4 }\n", picture);
  EXPECT_NEAR(px.number("straightness"), straightness.value * 20, 1e-9);
  EXPECT_FALSE(std::get<Scalar>(px.out("straightness").variant()).calibrated);
}

// A colour picture is read by its grey levels, (299 R + 587 G + 114 B) / 1000 truncated: 60 and
// 217 here.
TEST(EdgeFinderRun, ColourPictureReadsGreyLevels) {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 120; ++x) {
      const bool bright = x >= 60;
      // The dark side works out as 29900 + 29350 + 1140 = 60390, giving 60, and the bright side as
      // 59800 + 129140 + 28500 = 217440, giving 217.
      px.insert(px.end(), {static_cast<std::uint8_t>(bright ? 200 : 100),
                           static_cast<std::uint8_t>(bright ? 220 : 50),
                           static_cast<std::uint8_t>(bright ? 250 : 10)});
    }
  }
  Image picture;
  picture.frame = Frame::create(120, 100, FrameFormat::Rgb8, std::move(px)).value();
  // At 0 the samples lie on pixel centres; at 4 they are interpolated, so both ways of reading a
  // colour picture are exercised.
  for (double angle : {0.0, 4.0}) {
    SCOPED_TRACE(angle);
    const Ran r = run(box(60, 50, 40, 24, angle) + "edge = { min_contrast = 20 }\n", picture);
    ASSERT_TRUE(r.found());
    // On the grid the tolerance is tight enough to tell truncated levels from exact ones, whose
    // difference would be 157.05.
    EXPECT_NEAR(r.number("contrast"), 157, angle == 0 ? 1e-9 : 0.5);
    EXPECT_NEAR(r.point("position").x, 60, 0.5);
  }
}

// A box hung on a fixture follows it.
TEST(EdgeFinderRun, BoxFollowsItsFixture) {
  const Image picture = edge_picture(0);
  // The box centre (20, 40) is relative to the fixture at (40, 10), so it lands on (60, 50), the
  // point the edge runs through. Without the move the box would end at x = 40 and miss the edge.
  Fixture moved;
  moved.x = 40;
  moved.y = 10;
  const Ran r = run(
      "region = { kind = 'rect', center = [20, 40], size = [40, 24], relative_to = 'loc.fixture' "
      "}\nedge = { min_contrast = 20 }\n",
      picture, moved);
  ASSERT_TRUE(r.found());
  EXPECT_NEAR(r.point("position").x, 60, 1e-9);
  EXPECT_NEAR(r.point("position").y, 50, 1e-9);
  const auto& placed = value_get<Region>(r.out("region").variant());
  // The region output carries the move in its pose, so a reader has to apply the pose to place the
  // shapes.
  EXPECT_FALSE(transform_is_identity(placed.pose));
}

}  // namespace
}  // namespace velmor::nodes::edge_finder
