/*
 * Tests a node that finds model pictures in a grey frame by correlation, and the helpers for its
 * angles, thresholds and choice of occurrences. Pictures are computed from one formula: a model is
 * written to a temporary folder as PNG, and the same pattern is drawn into a frame at a known
 * centre and angle. The usual path is settings text into configure, a frame into run, and the
 * answer's ports read back through AnswerReader. Configure must succeed before a run. The angle,
 * speed and choice tests call their functions directly, without pictures or a node.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "base/worker_pool.hpp"
#include "imaging/picture_codec.hpp"
#include "node_test_support.hpp"
#include "nodes/pattern/pattern_correlation.hpp"
#include "nodes/pattern/pattern_match_node.hpp"
#include "support/temp_folder.hpp"

namespace velmor::nodes::pattern_match {
namespace {

using velmor::test::TempFolder;

// A smooth pattern of blobs about a model's centre, so that a turned copy can be drawn exactly.
// With `mirrored` it is the same on both sides of the centre in each axis.
double blobs(double dx, double dy, bool mirrored) {
  // Folding both offsets onto their positive side makes the pattern symmetric: (-9, 6) and (9, -6)
  // both read the value at (9, 6). A symmetric part pulls a position estimate equally from either
  // side, which suits the tests that compare positions to 1e-9.
  if (mirrored) {
    dx = std::abs(dx);
    dy = std::abs(dy);
  }
  // Each row is a blob's x offset, y offset and the grey it adds at its middle; negative rows are
  // dark blobs on the base of 120.
  static const double kBlobs[][3] = {{-12, -8, 90}, {9, -6, -70},  {-4, 9, 80}, {14, 7, 60},
                                     {2, -1, -50},  {-15, 6, -40}, {6, 12, 45}, {11, -11, 55}};
  double v = 120;
  for (const auto& b : kBlobs) {
    const double ex = dx - b[0], ey = dy - b[1];
    // A Gaussian with a spread of 3 pixels, as 18 is 2 x 3 x 3. The grey therefore changes gently
    // from pixel to pixel, and a part drawn at turned, fractional positions still resembles its
    // model.
    v += b[2] * std::exp(-(ex * ex + ey * ey) / 18.0);
  }
  return std::clamp(v, 0.0, 255.0);
}

// Grey pixels row by row with no padding, so `pixels` must hold width x height bytes. at() does
// not check its arguments.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  // The row is widened before the multiplication, so that the index is not computed in 32 bits.
  std::uint8_t& at(std::uint32_t x, std::uint32_t y) { return pixels[std::size_t{y} * width + x]; }
};

Picture flat(std::uint32_t w, std::uint32_t h, std::uint8_t level = 100) {
  return {w, h, std::vector<std::uint8_t>(std::size_t{w} * h, level)};
}

// A model of the blob pattern, w by h.
Picture model_picture(std::uint32_t w, std::uint32_t h, bool mirrored, double noise = 0) {
  Picture p = flat(w, h);
  // The fixed seed gives the same grain on every run, so the scores of a noisy model do not vary
  // between runs.
  std::mt19937 random(7);
  // A normal distribution needs a spread above zero; the 1 only fills the place when no noise is
  // asked for, and nothing is drawn from it then.
  std::normal_distribution<double> grain(0, noise > 0 ? noise : 1);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Offsets are taken from the middle of the pixel grid. In a 41 by 31 model the centre is
      // pixel (20, 15), while an even size puts it between two pixels. Subtracting a double also
      // keeps the unsigned x and y from wrapping left of or above the centre.
      double v = blobs(x - (w - 1) / 2.0, y - (h - 1) / 2.0, mirrored);
      if (noise > 0) v += grain(random);
      // Grain can push a value past either end of a byte, so the clamp comes after it and before
      // the narrowing.
      p.at(x, y) = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  return p;
}

// Draws the model pattern w by h into `frame`, turned by `angle` degrees counter-clockwise as
// seen, its centre on pixel (cx, cy) when unturned it would have its top-left at (cx - (w-1)/2,
// cy - (h-1)/2).
void draw_part(Picture& frame, double cx, double cy, std::uint32_t w, std::uint32_t h, double angle,
               bool mirrored) {
  // Works backwards: for each frame pixel it finds the model offset that lands there, so a turned
  // part has no holes. Rows grow downwards, which sets the signs. At 90 degrees, c = 0 and s = 1,
  // a pixel 10 above the centre (dy = -10) gets sx = 10, so the model's right side points up.
  const double t = angle * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
  const double mx = (w - 1) / 2.0, my = (h - 1) / 2.0;
  for (std::uint32_t y = 0; y < frame.height; ++y)
    for (std::uint32_t x = 0; x < frame.width; ++x) {
      const double dx = x - cx, dy = y - cy;
      const double sx = c * dx - s * dy, sy = s * dx + c * dy;
      // Both limits are inclusive: a width of 41 gives mx = 20, hence offsets -20 to 20. Pixels
      // outside keep what the frame held, which lets one frame take several parts.
      if (std::abs(sx) > mx || std::abs(sy) > my) continue;
      frame.at(x, y) = static_cast<std::uint8_t>(std::lround(blobs(sx, sy, mirrored)));
    }
}

Image image_of(const Picture& p) {
  Image image;
  // Mono8 is one byte per pixel, the layout Picture already has, so the bytes go over without
  // conversion.
  image.frame = Frame::create(p.width, p.height, FrameFormat::Mono8, p.pixels).value();
  return image;
}

// Returns the path even when saving failed; the failure is recorded here, and the test goes on to
// its configure step.
std::string save(const TempFolder& dir, const std::string& name, const Picture& p) {
  const std::filesystem::path path = dir / name;
  EXPECT_TRUE(
      imaging::save_picture_file(path, p.pixels, p.width, p.height, imaging::PixelLayout::Gray8)
          .ok());
  return path.string();
}

// The path stands in single quotes, a TOML literal string, so backslashes in it are not read as
// escapes; a path with a single quote in it would break the text. `extra` starts on a new line at
// the top level, where dotted keys such as `search.count = 3` can follow.
std::string one_model(const std::string& file, const std::string& extra = "") {
  return "model = [{ name = \"a\", file = '" + file + "' }]\n" + extra;
}

NodeInputs frame_inputs(const Picture& frame) {
  NodeInputs inputs;
  inputs.values.push_back(NamedValue{"image", Value(image_of(frame))});
  return inputs;
}

// Needs a configured node. A failed run is recorded and gives an empty answer, so that later reads
// of its ports add failures of their own.
AnswerReader run_on(PatternMatchNode& node, const NodeInputs& inputs) {
  Result<NodeAnswer> answer = node.run(inputs);
  EXPECT_TRUE(answer.ok()) << answer.error().text();
  return AnswerReader{answer.ok() ? answer.value() : NodeAnswer{}};
}

class PatternMatchNodeTest : public ::testing::Test {
 protected:
  // Must stay declared before `part`, whose initializer saves into this folder. The test framework
  // builds a new fixture for each test, so files are not shared between tests.
  TempFolder dir{"pattern"};
  std::string part = save(dir, "part.png", model_picture(41, 31, true));

  Result<NodePorts> configure(PatternMatchNode& node, const std::string& text) {
    return node.configure(params(text));
  }
};

// Several cases carry more than one fault, and the expected message tells which check comes first.
// The `bogus` case has an unknown key, a name of the wrong type and an unbuilt kind, and the kind
// is what gets reported. With `model = 5`, the unbuilt search keys are likewise named before the
// bad model list. Changing the order of the checks in configure changes these results.
TEST_F(PatternMatchNodeTest, ConfigureRefusalsInTheirOrder) {
  const std::string thin = save(dir, "thin.png", flat(2, 40));
  const std::string model30 = save(dir, "m30.png", model_picture(40, 30, false));
  // One row taller than the 40 by 30 model, which is enough for the mask to be refused.
  const std::string mask31 = save(dir, "mask31.png", flat(40, 31, 255));
  const std::string missing = (dir / "none.png").string();
  const struct {
    std::string settings;
    std::string message;  // the start of the error's text
  } cases[] = {
      {"model = []", "pattern_match needs at least one `[[node.params.model]]` to look for."},
      {"", "parsing pattern_match params"},
      {"bogus = 1\nmodel = [{ name = 7, kind = \"circular_overscan\" }]",
       "model '<unnamed>' asks for `kind = \"circular_overscan\"`, and `normalized` is the only "
       "model type built"},
      {"model = [{ name = \"p\", file = 3, kind = \"x\" }]", "model 'p' asks for `kind = \"x\"`"},
      {"model = 5\nsearch = { polarity = 1, scale = 1 }",
       "`search.scale` is not built. Scale search belongs to geometric matching"},
      {"model = 5\nsearch = { shared_edges = 1, polarity = 1 }", "`search.polarity` is not built."},
      {"model = 5\nsearch = { shared_edges = 1 }", "`search.shared_edges` is not built."},
      {"model = 5\nsearch.angle = { nominal = 3 }",
       "`search.angle.nominal` is not authored: it is **derived"},
      {one_model(part, "search.acceptance = 120"),
       "search.acceptance is a correlation score, 0 (no correlation) to 100 (perfect), and 120 "
       "is outside it."},
      {one_model(part, "search.acceptance = nan"), "search.acceptance is a correlation score"},
      {one_model(part, "search.certainty = 100.5"),
       "search.certainty is a correlation score, 0 to 100, and 100.5 is outside it."},
      {one_model(part, "search = { acceptance = 70, certainty = 60 }"),
       "search.certainty (60) is below search.acceptance (70), so the search would stop"},
      {one_model(part, "search.count = 0"), "search.count is how many occurrences to report"},
      {one_model(part, "search.angle = { enabled = true, step = 0 }"),
       "search.angle.step is how far apart the tried angles are, and 0 would be an infinite "
       "number of them."},
      {one_model(part, "search.angle = { enabled = true, step = nan }"),
       "search.angle.step is how far apart the tried angles are, and NaN would"},
      {one_model(part, "search.angle = { enabled = true, delta_neg = -1 }"),
       "search.angle.delta_neg and delta_pos are both *extents*"},
      {one_model(part, "search.angle = { enabled = true, delta_pos = inf }"),
       "search.angle.delta_neg and delta_pos are both *extents*"},
      {one_model(part, "search.angle = { enabled = true, delta_neg = nan }"),
       "search.angle.delta_neg and delta_pos are both *extents*"},
      {one_model(part, "search.angle = { delta_pos = 10 }"),
       "search.angle has a delta but `enabled = false`"},
      {one_model(part,
                 "search.angle = { enabled = true, delta_neg = 90.5, delta_pos = 90.5, step = "
                 "0.5 }"),
       "search.angle asks for 363 angles."},
      {"model = [{ name = \"a\", file = '" + part + "' }, { name = \"a\", file = '" + part + "' }]",
       "two models are called 'a'."},
      {one_model(thin), "model 'a' is 2x40 px. A patch that small"},
      {"model = [{ name = \"a\", file = '" + model30 + "', mask = '" + mask31 + "' }]",
       "the mask of model 'a' is 40x31 and the model is 40x30."},
      {one_model(missing), "model 'a': opening model file " + missing + ": "},
      {"model = [{ name = \"a\", file = '" + part + "', mask = '" + missing + "' }]",
       "mask of model 'a': opening model file " + missing + ": "},
      {one_model(part, "tuning.shrink = 3"), "tuning.shrink = 3 is not one of the sizes"},
      {one_model(part, "tuning.shrink = 16"), "model 'a' is 31 px across its shorter side"},
      {one_model(part, "region = { kind = \"rect\" }"), "parsing pattern_match region"},
  };
  // Each case gets a new node, so a configuration left by an earlier case cannot hide a refusal
  // that stored something.
  for (const auto& c : cases) {
    PatternMatchNode node;
    const Result<NodePorts> r = configure(node, c.settings);
    ASSERT_FALSE(r.ok()) << c.settings;
    // rfind from position 0 can match only at the start, which makes this a prefix test; the rest
    // of a message is free to change.
    EXPECT_EQ(r.error().text().rfind(c.message, 0), 0u)
        << c.settings << "\n  gave: " << r.error().text();
    EXPECT_FALSE(node.configuration().has_value());
  }
}

TEST_F(PatternMatchNodeTest, ConfigureAcceptsTheEdgesOfEachRange) {
  // These sit on the accepted side of the limits refused above. Certainty may equal acceptance.
  // With the angle search off, a step of 0 is not refused and -0.0 does not count as a delta.
  // Ranges of 90 a side at step 0.5 give 180 + 180 + 1 = 361 angles, where 90.5 a side gives 363
  // and is refused.
  for (const std::string extra : {
           "search = { acceptance = 100, certainty = 100 }",
           "search.angle = { delta_neg = 0, delta_pos = -0.0, step = 0 }",
           "search.angle = { enabled = true, delta_neg = 90, delta_pos = 90, step = 0.5 }",
           "tuning.shrink = 4\nimage = \"cam.image\"",
       }) {
    PatternMatchNode node;
    const Result<NodePorts> r = configure(node, one_model(part, extra));
    EXPECT_TRUE(r.ok()) << extra << ": " << r.error().text();
  }
}

// The second text reads without error and is refused for its value, so configure must not replace
// the stored configuration until its checks have passed. Count 3 and the single model have to
// survive.
TEST_F(PatternMatchNodeTest, FailedConfigureKeepsTheEarlierOne) {
  PatternMatchNode node;
  ASSERT_TRUE(configure(node, one_model(part, "search.count = 3")).ok());
  ASSERT_FALSE(configure(node, one_model(part, "search.count = 0")).ok());
  ASSERT_TRUE(node.configuration().has_value());
  EXPECT_EQ(node.configuration()->params.search.count, 3u);
  EXPECT_EQ(node.configuration()->models.size(), 1u);
}

TEST(PatternMatchAngles, OffsetsInTheirOrderAndTheLimit) {
  // Builds an enabled search; the arguments are the extent below, the extent above and the step,
  // all in degrees.
  const auto offsets = [](double neg, double pos, double step) {
    return angle_offsets(AngleSearch{true, neg, pos, step});
  };
  // The order is part of the contract: 0 first, then upwards, then downwards from 0.
  EXPECT_EQ(offsets(10, 10, 5).value_or({}), (std::vector<double>{0, 5, 10, -5, -10}));
  // A range that is no whole number of steps is cut, not stretched: 10 lies beyond 7, so 5 is the
  // last offset.
  EXPECT_EQ(offsets(0, 7, 5).value_or({}), (std::vector<double>{0, 5}));
  EXPECT_EQ(offsets(90, 90, 0.5).value_or({}).size(), 361u);
  // A full turn at one degree also makes 361 angles and is accepted.
  EXPECT_EQ(offsets(180, 180, 1).value_or({}).size(), 361u);
  const Result<std::vector<double>> big = offsets(90.5, 90.5, 0.5);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().text().rfind("search.angle asks for 363 angles. Each is a correlation", 0),
            0u);
  // A step far below the range is refused from its count, without making the list.
  const Result<std::vector<double>> tiny = offsets(1, 1, 1e-12);
  ASSERT_FALSE(tiny.ok());
  // That is 1000000001000 steps a side plus the zero offset. It is 1000 a side more than 1 /
  // 1e-12, the amount that a slack of 1e-9 degrees at the end of each side comes to.
  EXPECT_EQ(tiny.error().text().rfind("search.angle asks for 2000000002001 angles.", 0), 0u);
  // With the search disabled, the answer is the single offset 0 and the negative step is not
  // refused.
  EXPECT_EQ(angle_offsets(AngleSearch{false, 0, 0, -3}).value_or({}), (std::vector<double>{0}));
}

TEST_F(PatternMatchNodeTest, CentredModelReportsItsCentreAndEveryOutput) {
  PatternMatchNode node;
  const Result<NodePorts> ports = configure(node, one_model(part));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  // The frame is the only input, as no region is given that hangs off a fixture; the fixture test
  // below gets a second one.
  ASSERT_EQ(ports->inputs.size(), 1u);
  ASSERT_EQ(ports->outputs.size(), 13u);
  Picture frame = flat(260, 280);
  draw_part(frame, 120, 215, 41, 31, 0, true);  // top-left pixel on (100, 200)
  const AnswerReader r = run_on(node, frame_inputs(frame));
  ASSERT_EQ(r.answer.size(), 13u);
  EXPECT_EQ(r.out("found"), Value(true));
  EXPECT_EQ(r.number("count"), 1);
  // Positions count from the corner of the frame, so the middle of pixel 120 is 120.5. The part is
  // drawn about pixel (120, 215) and must be reported at (120.5, 215.5).
  EXPECT_NEAR(r.point("position").x, 120.5, 1e-9);
  EXPECT_NEAR(r.point("position").y, 215.5, 1e-9);
  EXPECT_EQ(r.number("angle"), 0);
  EXPECT_NEAR(r.number("score"), 100, 1e-6);
  EXPECT_NEAR(r.number("target_score"), 100, 1e-6);
  EXPECT_NEAR(r.number("fit_error"), 0, 1e-6);
  EXPECT_EQ(r.out("model"), Value(std::string("a")));
  const auto* fixture = std::get_if<Fixture>(&r.out("fixture").variant());
  ASSERT_NE(fixture, nullptr);
  EXPECT_NEAR(fixture->x, 120.5, 1e-9);
  EXPECT_FALSE(fixture->ambiguous || fixture->parent);
  EXPECT_EQ(r.number("search_angle"), 0);
  // Without a region in the settings the search covers the whole frame, given as a rectangle by
  // its centre: (130, 140) for 260 by 280.
  EXPECT_EQ(r.out("region"), Value(region_from_shape(Rect{Point{130, 140}, 260, 280, 0})));

  const auto* occurrences = std::get_if<Array>(&r.out("occurrences").variant());
  ASSERT_NE(occurrences, nullptr);
  ASSERT_EQ(occurrences->items.size(), 1u);
  const auto& record = std::get<Record>(occurrences->items[0].variant());
  std::vector<std::string> names;
  for (const RecordField& f : record.fields) names.push_back(f.name);
  // The order of the fields matters, since the outline is read below by its index, 7.
  EXPECT_EQ(names, (std::vector<std::string>{"model", "position", "angle", "score", "target_score",
                                             "fit_error", "fixture", "outline"}));
  // The outline is the model's rectangle about its centre.
  const auto& outline = value_get<Region>(record.fields[7].value.variant());
  const std::optional<PixelRect> box = region_pixel_rect(outline);
  ASSERT_TRUE(box.has_value());
  // About (120.5, 215.5) a 41 by 31 outline runs from 100 to 141 across and from 200 to 231 down.
  // The box expected here starts at 100 and 200, and its last two numbers are one more than those
  // ends.
  EXPECT_EQ(*box, (PixelRect{100, 200, 142, 232}));
}

TEST_F(PatternMatchNodeTest, NothingFoundAnswersAbsenceWithTheAcceptance) {
  // Turned templates sample the flat frame at fractions that round; it still holds no match.
  for (const auto& [extra, shown] :
       {std::pair{"", "70"}, std::pair{"search.acceptance = 72.5", "72.5"},
        std::pair{"search.angle = { enabled = true, delta_neg = 10, delta_pos = 10, step = 3.3 }",
                  "70"}}) {
    PatternMatchNode node;
    ASSERT_TRUE(configure(node, one_model(part, extra)).ok());
    // A frame of one grey has no variation to correlate with, so a score above the acceptance
    // could only come from rounding.
    const AnswerReader r = run_on(node, frame_inputs(flat(120, 90)));
    EXPECT_EQ(r.out("found"), Value(false));
    EXPECT_EQ(r.number("count"), 0);
    // The acceptance appears in its short form, 70 and not 70.0, and each absent port ends the
    // sentence with its own words.
    const std::string prefix = std::string("no occurrence of any model scored ") + shown +
                               " or better anywhere in the search region, so there is no ";
    EXPECT_EQ(r.detail("position"), prefix + "position");
    EXPECT_EQ(r.detail("fixture"), prefix + "fixture to hang a region off");
    EXPECT_EQ(r.detail("model"), prefix + "model to name");
    EXPECT_EQ(r.detail("target_score"), prefix + "target score");
    EXPECT_EQ(r.detail("fit_error"), prefix + "fit error");
    // Ports that list results or describe the search still hold values: occurrences is an empty
    // array, not an absence, and the search angle and region are known without a match.
    EXPECT_EQ(r.out("occurrences"), Value(Array{}));
    EXPECT_EQ(r.out("model_warnings").kind(), ValueKind::Array);
    EXPECT_EQ(r.number("search_angle"), 0);
    EXPECT_EQ(r.out("region").kind(), ValueKind::Region);
  }
}

// The frame is flat, so nothing is found; the search angle and the region are answered all the
// same. The fixture's 30 degrees and the rectangle's 10 add up to 40. An ambiguous fixture leaves
// its angle out, so 10 remains.
TEST_F(PatternMatchNodeTest, FixtureAndTurnedRectSetTheSearchAngle) {
  PatternMatchNode node;
  const Result<NodePorts> ports = configure(
      node, one_model(part,
                      "region = { kind = \"rect\", center = [0, 0], size = [60, 50], angle = 10, "
                      "relative_to = \"loc.fixture\" }"));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  ASSERT_EQ(ports->inputs.size(), 2u);
  // The second input is named after the setting that asks for it, and the run must feed it under
  // that same name.
  EXPECT_EQ(ports->inputs[1].name, "region.relative_to");
  for (const auto& [ambiguous, expected] : {std::pair{false, 40.0}, std::pair{true, 10.0}}) {
    Fixture fixture;
    fixture.x = 60;
    fixture.y = 50;
    fixture.angle = 30;
    fixture.ambiguous = ambiguous;
    NodeInputs inputs = frame_inputs(flat(120, 100));
    inputs.values.push_back(NamedValue{"region.relative_to", Value(fixture)});
    const AnswerReader r = run_on(node, inputs);
    EXPECT_NEAR(r.number("search_angle"), expected, 1e-9) << ambiguous;
    const auto& region = value_get<Region>(r.out("region").variant());
    // Holds for the ambiguous fixture too: its angle is dropped from the search, but the region's
    // pose is still not the identity.
    EXPECT_FALSE(transform_is_identity(region.pose));
  }
}

TEST(PatternMatchSpeed, ThresholdsAndKeepsOfTheSpeedTable) {
  // The default acceptance is 70, so the coarse thresholds lie 20, 10 and 35 below it. A slower
  // speed lets weaker candidates through.
  Search search;
  EXPECT_EQ(coarse_threshold(search, Speed::balanced), 50);
  EXPECT_EQ(coarse_threshold(search, Speed::fast), 60);
  EXPECT_EQ(coarse_threshold(search, Speed::accurate), 35);
  search.acceptance = 5;
  // Taking 20 from 5 would go below zero; the threshold stops at 0.
  EXPECT_EQ(coarse_threshold(search, Speed::balanced), 0);
  // Balanced keeps 4 candidates for one wanted occurrence, and accurate keeps 48 for three, which
  // is 16 each.
  EXPECT_EQ(keep_budget(1, Speed::balanced), 4u);
  EXPECT_EQ(keep_budget(3, Speed::accurate), 48u);
  // 4 x 2^level x min(angles, 4) on level 2 of a search over 61 angles.
  EXPECT_EQ(candidate_cap(61, keep_budget(1, Speed::balanced), 2), 64u);
  // A huge count keeps everything rather than wrapping round to a few.
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  // This count is half the range of size_t rounded up, so plain doubling would wrap to 0. The
  // maximum then has to pass through candidate_cap as well without being multiplied.
  EXPECT_EQ(keep_budget(most / 2 + 1, Speed::fast), most);
  EXPECT_EQ(candidate_cap(61, keep_budget(most / 2 + 1, Speed::fast), 3), most);
}

// An occurrence with a 100 by 50 outline centred on (x, y); at x = 100 and angle 0 it spans 50 to
// 150.
Occurrence at(double x, double y, double angle, double score) {
  Occurrence o;
  o.x = x;
  o.y = y;
  o.angle = angle;
  o.score = score;
  o.width = 100;
  o.height = 50;
  return o;
}

// Two occurrences are distinct once one of x, y or angle differs by at least its separation: 10 px
// across is enough with the rest equal, 5 px is not. With overlap off, the outlines must not
// overlap either, though they may touch. The quarter-turned one is 50 wide, so at 175 it starts at
// 150, just where the first ends. At 199.9 it starts at 149.9 and is dropped.
TEST(PatternMatchChoice, SeparationAndOverlap) {
  const struct {
    const char* what;
    Occurrence second;
    double angle_separation;
    bool overlap;
    std::size_t chosen;
  } cases[] = {
      {"5 px apart across", at(105, 0, 0, 90), 10, true, 1},
      {"10 px apart across", at(110, 0, 0, 90), 10, true, 2},
      {"5 degrees apart, separation 10", at(100, 0, 5, 90), 10, true, 1},
      {"5 degrees apart, separation 5", at(100, 0, 5, 90), 5, true, 2},
      {"5 degrees apart, outlines overlap", at(100, 0, 5, 90), 5, false, 1},
      {"outlines share an edge", at(200, 0, 0, 90), 10, false, 2},
      {"outlines overlap by a tenth", at(199.9, 0, 0, 90), 10, false, 1},
      {"turned a quarter, corners touch", at(175, 0, 90, 90), 10, false, 2},
  };
  for (const auto& c : cases) {
    Params p;
    // More than the two candidates given, so the count never decides a case.
    p.search.count = 5;
    p.separation.angle = c.angle_separation;
    p.separation.overlap = c.overlap;
    // The weaker candidate goes in first, so the result must come from the scores and not from the
    // input order.
    const std::vector<Occurrence> chosen = choose_occurrences({c.second, at(100, 0, 0, 95)}, p);
    EXPECT_EQ(chosen.size(), c.chosen) << c.what;
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(chosen.front().score, 95) << c.what;
  }
}

// The part is turned by 10 degrees, one of the offsets from -20 to 20 in steps of 5, so the angle
// is compared exactly while the position has half a pixel of room.
TEST_F(PatternMatchNodeTest, FindsTurnedPartsAtATriedAngleWhateverTheThreads) {
  const std::string textured = save(dir, "blobs.png", model_picture(41, 31, false));
  Picture frame = flat(180, 160);
  draw_part(frame, 90, 80, 41, 31, 10, false);
  const std::string settings =
      one_model(textured,
                "search.angle = { enabled = true, delta_neg = 20, delta_pos = 20, "
                "step = 5 }");
  std::vector<NodeAnswer> answers;
  for (const std::uint32_t threads : {1u, 4u}) {
    // The override must live through both configure and run, hence a named variable with the scope
    // of the loop body.
    const WorkerCountOverride workers(threads);
    PatternMatchNode node;
    ASSERT_TRUE(configure(node, settings).ok());
    const AnswerReader r = run_on(node, frame_inputs(frame));
    EXPECT_EQ(r.out("found"), Value(true));
    EXPECT_EQ(r.number("angle"), 10);
    EXPECT_NEAR(r.point("position").x, 90.5, 0.5);
    EXPECT_NEAR(r.point("position").y, 80.5, 0.5);
    EXPECT_GT(r.number("score"), 80);
    answers.push_back(r.answer);
  }
  // Whole answers are compared, so splitting the work among four threads may not change a score
  // even in its last digits.
  EXPECT_EQ(answers[0], answers[1]);
}

// Touching outlines are judged exactly in PatternMatchChoice; here the refinement, which the
// neighbour pulls on, gets a gap of 3 pixels.
TEST_F(PatternMatchNodeTest, PartsSideBySideAreBothReportedWithoutOverlap) {
  // Centres 44 px apart with 41 px wide parts: one covers columns 40 to 80, the other 84 to 124.
  // Three are asked for and two are there, so a false third match would fail the test as well.
  PatternMatchNode node;
  ASSERT_TRUE(
      configure(node, one_model(part, "search.count = 3\nseparation.overlap = false")).ok());
  Picture frame = flat(200, 120);
  draw_part(frame, 60, 60, 41, 31, 0, true);
  draw_part(frame, 104, 60, 41, 31, 0, true);
  const AnswerReader r = run_on(node, frame_inputs(frame));
  EXPECT_EQ(r.number("count"), 2) << value_display(r.out("occurrences"));
}

TEST_F(PatternMatchNodeTest, CertaintyStopsAfterTheFirstModelThatIsSureEnough) {
  // Grain with a spread of 6 makes this model match the drawn part less well than `part`, yet
  // still at 80 or better.
  const std::string grainy = save(dir, "grainy.png", model_picture(41, 31, true, 6));
  Picture frame = flat(160, 120);
  draw_part(frame, 80, 60, 41, 31, 0, true);
  const std::string models = "model = [{ name = \"grainy\", file = '" + grainy +
                             "' }, { name = \"exact\", file = '" + part + "' }]\n";
  // Without certainty both models are tried and the better score wins. With it, the first model in
  // the list to reach 80 ends the search, so the order of the list decides.
  for (const auto& [extra, expected] :
       {std::pair{"", "exact"}, std::pair{"search.certainty = 80", "grainy"}}) {
    PatternMatchNode node;
    ASSERT_TRUE(configure(node, models + extra).ok());
    const AnswerReader r = run_on(node, frame_inputs(frame));
    EXPECT_EQ(r.out("model"), Value(std::string(expected))) << extra;
  }
}

TEST_F(PatternMatchNodeTest, ReferencePointMustLieInTheTurnedRegionNotJustItsBox) {
  // A square turned 45 degrees about (100, 100); the search turns with it, and the offset -45
  // brings it back to the unturned part.
  const std::string settings =
      one_model(part,
                "region = { kind = \"rect\", center = [100, 100], size = [40, 40], angle = 45 }\n"
                "search.angle = { enabled = true, delta_neg = 45, step = 45 }");
  // The turned square reaches 28.3 from its centre along each axis, and a point is inside when its
  // two distances add up to at most that. The part at 105 lies at (105.5, 80.5): 5.5 + 19.5 = 25,
  // inside. At 124 the sum is 24.5 + 19.5 = 44, outside, though the point is still within the
  // square's bounding box.
  for (const auto& [x, inside] : {std::pair{105, true}, std::pair{124, false}}) {
    Picture frame = flat(240, 200);
    draw_part(frame, x, 80, 41, 31, 0, true);
    PatternMatchNode node;
    ASSERT_TRUE(configure(node, settings).ok());
    const AnswerReader r = run_on(node, frame_inputs(frame));
    EXPECT_EQ(r.out("found"), Value(inside)) << x;
    if (inside) {
      // The reported angle is the one in the frame, 45 - 45 = 0, and not the offset -45 from the
      // search angle.
      EXPECT_NEAR(r.number("angle"), 0, 1e-9);
    }
  }
}

}  // namespace
}  // namespace velmor::nodes::pattern_match
