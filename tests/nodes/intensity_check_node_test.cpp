/*
 * Checks a node that measures grey statistics over a region of a picture, from reading its
 * settings to the answers on its output ports. Settings are first read alone, then through
 * `configure`, whose refusals are compared as text. The measuring tests go through the two
 * `measured` helpers, which configure a node, run it on one picture and hand back a reader for the
 * ports. Expected numbers come either from small pictures worked out by hand or from a slow pixel
 * by pixel sum over the same region. A node has to be configured before it runs, and narrowing its
 * outputs with `read_fields` lasts until the next such call.
 */
#include "nodes/measure/intensity_check_node.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "geometry/region_parse.hpp"
#include "measure_pictures.hpp"
#include "node_test_support.hpp"
#include "nodes/measure/neighbourhood.hpp"
#include "reader_cases.hpp"

namespace velmor::nodes::intensity_check {
namespace {

// Success comes back as the marker `<configured>`, so one table can hold both the settings that
// are refused and those that are accepted.
std::string configure_error(std::string_view text) {
  IntensityCheckNode node;
  const Result<NodePorts> ports = node.configure(params(text));
  return ports.ok() ? "<configured>" : ports.error().text();
}

// The box covers 6 to 14 on both axes, so it holds the 8 x 8 pixels with centres from 6.5 to 13.5:
// the 64 pixels the tests below count on. The closing newline lets a test append further settings
// directly.
constexpr const char* kBox = "region = { kind = 'rect', center = [10, 10], size = [8, 8] }\n";

TEST(IntensityCheckParams, DefaultsAndWrittenForms) {
  const auto read = [](std::string_view text) { return Params::deserialize(params(text)); };
  const Params plain = read("region = 1").value();
  // Empty tables and fully written defaults must read the same as leaving the keys out, so a
  // default changed in one place shows up here.
  EXPECT_EQ(plain, read("region = 1\nselect = {}\nfilter = {}").value());
  EXPECT_EQ(plain, read("region = 1\nselect = { include = 'all', low = 0, high = 255 }\nfilter = "
                        "{ kind = 'none', overscan = 'replicate' }\nband = 'mono'")
                       .value());
  EXPECT_EQ(read("region = 1\nselect.low = 120").value().select.low, 120.0);
  EXPECT_EQ(read("region = 1\nband = { r = {} }").value().band, ColourBand::r);
  // An array fills the fields in order: `include`, then `low`. The third is left out and keeps its
  // default of 255.
  EXPECT_EQ(read("region = 1\nselect = ['greater', 9]").value().select,
            (Select{Include::greater, 9.0, 255.0}));
  // Each row gives the settings, the message and the key the message points at. With two unknown
  // keys `area` is reported although `zone` is written first, and a wrongly typed `select.low` is
  // reported before the missing `region`.
  expect_refusals(
      [](const toml::Value& v) { return Params::deserialize(v); },
      {
          {"region = 1\nband = {}", "wanted exactly 1 element, found 0 elements", "band"},
          {"region = 1\nband = 1", "invalid type: unit variant, expected string only", "band"},
          {"region = 1\nband = 'hue'",
           "unknown variant `hue`, expected one of `mono`, `r`, `g`, `b`", "band"},
          {"region = 1\nselect.include = 'above'",
           "unknown variant `above`, expected one of `all`, `in_range`, `out_range`, `equal`, "
           "`not_equal`, `greater`, `less`, `greater_or_equal`, `less_or_equal`",
           "select.include"},
          {"region = 1\nfilter.size = 3", "unknown field `size`, expected `kind` or `overscan`",
           "filter"},
          {"zone = 1\narea = 2",
           "unknown field `area`, expected one of `region`, `select`, `filter`, `band`", ""},
          {"select.low = 'x'", "invalid type: string \"x\", expected f64", "select.low"},
          {"select.low = 1", "missing field `region`", ""},
          {"region = 1\nselect = 5", "invalid type: integer `5`, expected struct Select", "select"},
          {"region = 1\nfilter = ['median', 'clear', 3]",
           "invalid length 3, expected fewer elements in array", "filter"},
      });
  // Settings may also arrive as one array, filled by position. An empty one is refused for its
  // length. With five integers the first passes as the region and the second already fails as
  // `select`, so the surplus length is never what gets reported.
  for (const std::size_t length : {0u, 5u}) {
    const Result<Params> p =
        Params::deserialize(toml::Value::array(toml::Array(length, toml::Value::integer(1))));
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().root(), length == 0 ? "invalid length 0, expected struct Params with 4 "
                                              "elements"
                                            : "invalid type: integer `1`, expected struct Select");
  }
}

// Several rows break two rules at once to pin which is told first: the band before the range of
// `low`, and the range of `low` (300) before `low` lying above `high` (100). With `greater`,
// `high` plays no part, so 999 is accepted.
TEST(IntensityCheckNode, ConfigureChecksInOrder) {
  const std::string box = kBox;
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {box + "band = 's'\nselect.low = 900",
       "band = \"s\" is not built. Hue, saturation and lightness are colour questions"},
      {box + "band = 'H'",
       "parsing intensity_check params: unknown variant `H`, expected one of `mono`, `r`, `g`, "
       "`b`\nin `band`"},
      {box + "select = { include = 'in_range', low = 300, high = 100 }",
       "select.low is a grey level, so it lies in 0..255; got 300"},
      {box + "select = { include = 'out_range', low = 200, high = 100 }",
       "select.include = \"out_range\" keeps the band between `low` and `high`, and 200 is above "
       "100 -- so the band is empty and every frame selects nothing."},
      {box + "select = { include = 'in_range', low = 200, high = 300.5 }",
       "select.high is a grey level, so it lies in 0..255; got 300.5"},
      {box + "select = { include = 'greater', low = 200, high = 999 }", "<configured>"},
      {"region = { kind = 'rect' }", "parsing intensity_check region: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Just as many characters as the row expects are compared. That lets the last row check the
    // opening of the message and leave the region parser's own wording open.
    EXPECT_EQ(configure_error(c.text).substr(0, c.error.size()), c.error);
  }
}

// Takes a node that is already configured, by reference, so a test can run the same node several
// times and see what it carries between runs. A failed run is recorded and yields an empty reader,
// so the caller goes on instead of reading a missing answer.
AnswerReader measured(IntensityCheckNode& node, const Image& picture) {
  NodeInputs inputs;
  inputs.values.push_back(NamedValue{"image", Value(picture)});
  Result<NodeAnswer> answer = node.run(inputs);
  EXPECT_TRUE(answer.ok()) << answer.error().text();
  return AnswerReader{answer.value_or(NodeAnswer{})};
}

// Builds a new node for every call, so no setting or narrowed output of one measurement can reach
// the next.
AnswerReader measured(std::string_view settings, const Image& picture) {
  IntensityCheckNode node;
  const Result<NodePorts> ports = node.configure(params(settings));
  EXPECT_TRUE(ports.ok()) << ports.error().text();
  return measured(node, picture);
}

// A noisy picture measured in a turned rectangle and a polygon agrees with the statistics summed
// pixel by pixel over the same mask.
TEST(IntensityCheckNode, AgreesWithSumsOverTheSameMask) {
  // The seed is fixed and the raw generator output is cut with `%`, not passed through a standard
  // distribution, whose results may differ between libraries. Every platform therefore measures
  // the same picture.
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(97 * 83);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 256);
  const Image picture = picture_of(97, 83, bytes);
  // The polygon has a corner at x = -20, so part of it lies off the picture. The sums below visit
  // picture pixels alone, and the node must likewise leave the rest out.
  for (const char* region :
       {"region = { kind = 'rect', center = [45.5, 40.2], size = [50, 30], angle = 25 }",
        "region = { kind = 'polygon', points = [[3, 4], [90, 10], [60, 80], [-20, 60]] }"}) {
    SCOPED_TRACE(region);
    const Region parsed =
        region_parse(params(std::string(region)).as_table().find("region")[0]).value();
    int inside = 0;
    std::vector<double> counted;
    for (int y = 0; y < 83; ++y) {
      for (int x = 0; x < 97; ++x) {
        // A pixel belongs to the region when its centre does, hence the 0.5 on both axes. Testing
        // the corner instead would shift the mask by half a pixel and change the counts along
        // slanted edges.
        if (!region_contains(parsed, x + 0.5, y + 0.5)) continue;
        ++inside;
        const std::uint8_t level = bytes[static_cast<std::size_t>(y) * 97 + x];
        if (level > 120) counted.push_back(level);
      }
    }
    // Has to stop the test here: with nothing counted, the mean would divide by zero and
    // `min_element` would return an end iterator that must not be read.
    ASSERT_FALSE(counted.empty());
    double sum = 0;
    for (double level : counted) sum += level;
    const double mean = sum / static_cast<double>(counted.size());
    // This is the deviation of the whole population: the squares are divided by the count, not by
    // the count less one.
    double squares = 0;
    for (double level : counted) squares += (level - mean) * (level - mean);
    const double stddev = std::sqrt(squares / static_cast<double>(counted.size()));
    const double lo = *std::min_element(counted.begin(), counted.end());
    const double hi = *std::max_element(counted.begin(), counted.end());
    const AnswerReader a =
        measured(std::string(region) + "\nselect = { include = 'greater', low = 120 }", picture);
    EXPECT_EQ(a.number("region_pixels"), inside);
    EXPECT_EQ(a.number("pixel_count"), static_cast<double>(counted.size()));
    // The average and deviation get a small tolerance because adding in another order or by
    // another formula may round differently. Counts, `min`, `max` and `contrast` are whole numbers
    // and must match exactly.
    EXPECT_NEAR(a.number("average"), mean, 1e-9);
    EXPECT_NEAR(a.number("stddev"), stddev, 1e-9);
    EXPECT_EQ(a.number("min"), lo);
    EXPECT_EQ(a.number("max"), hi);
    EXPECT_EQ(a.number("contrast"), hi - lo);
    // The fraction is taken of all pixels in the region, before `select`, not of the pixels in the
    // picture.
    EXPECT_DOUBLE_EQ(a.number("pixel_fraction"), double(counted.size()) / inside);
  }
}

// The filtered walk, which works out the region's rows once, reads what the neighbourhood reader
// gives when it asks the region about every neighbour.
TEST(IntensityCheckNode, FilteredWalkAgreesWithAskingTheRegion) {
  std::mt19937 random(11);
  std::vector<std::uint8_t> bytes(40 * 30);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 256);
  const Image picture = picture_of(40, 30, bytes);
  // Turned by 35 degrees, the rectangle reaches from about -4 to 29 in x and from 5 to 35 in y. It
  // crosses the left and bottom edges of the 40 x 30 picture, so the overscan choice is tried at
  // the picture's edge as well as at the region's border.
  const std::string region =
      "region = { kind = 'rect', center = [12.5, 20.2], size = [30, 16], angle = 35 }\n";
  const Region parsed = region_parse(*params(region).as_table().find("region")).value();
  for (const char* kind : {"median", "smooth"}) {
    for (const char* overscan : {"enable", "replicate", "clear"}) {
      SCOPED_TRACE(std::string(kind) + " " + overscan);
      NeighbourhoodRequest request;
      // The request keeps a pointer, so `parsed` must outlive it. One request serves all pixels;
      // position and centre value have to be set anew for each.
      request.region = &parsed;
      request.overscan = std::string(overscan) == "enable"      ? FilterOverscan::enable
                         : std::string(overscan) == "replicate" ? FilterOverscan::replicate
                                                                : FilterOverscan::clear;
      // Both starting bounds lie far outside 0 to 255, so the first pixel replaces them.
      double sum = 0, lo = 1e9, hi = -1e9;
      int n = 0;
      for (std::uint32_t y = 0; y < 30; ++y) {
        for (std::uint32_t x = 0; x < 40; ++x) {
          if (!region_contains(parsed, x + 0.5, y + 0.5)) continue;
          request.x = x;
          request.y = y;
          request.centre_value = bytes[y * 40 + x];
          std::array<double, 9> nine = read_neighbourhood(picture.frame, request);
          double v = 0;
          if (std::string(kind) == "smooth") {
            // The nine are added first and divided once. `min` and `max` are compared exactly
            // below, and dividing each term before adding could round to a slightly different
            // number.
            for (const double each : nine) v += each;
            v /= 9;
          } else {
            std::sort(nine.begin(), nine.end());
            // After sorting, index 4 is the fifth of nine values, with four on either side: the
            // median.
            v = nine[4];
          }
          sum += v;
          lo = std::min(lo, v);
          hi = std::max(hi, v);
          ++n;
        }
      }
      const AnswerReader a = measured(
          region + "filter = { kind = '" + kind + "', overscan = '" + overscan + "' }", picture);
      EXPECT_EQ(a.number("region_pixels"), n);
      EXPECT_DOUBLE_EQ(a.number("average"), sum / n);
      EXPECT_EQ(a.number("min"), lo);
      EXPECT_EQ(a.number("max"), hi);
    }
  }
}

// With every pixel at 120 and `low` at 120, the whole region is either counted or not, which shows
// for each comparison whether its bound is included. `out_range` leaves the pixel out because 120
// still belongs to the band from 120 to 130.
TEST(IntensityCheckNode, APixelExactlyOnLow) {
  const Image one = uniform_picture(20, 20, 120);
  struct Case {
    const char* include;
    bool counted;
  };
  for (const Case& c :
       {Case{"greater_or_equal", true}, Case{"less_or_equal", true}, Case{"equal", true},
        Case{"in_range", true}, Case{"greater", false}, Case{"less", false},
        Case{"out_range", false}, Case{"not_equal", false}, Case{"all", true}}) {
    SCOPED_TRACE(c.include);
    const AnswerReader a = measured(
        std::string(kBox) + "select = { include = '" + c.include + "', low = 120, high = 130 }",
        one);
    EXPECT_EQ(a.number("pixel_count"), c.counted ? 64 : 0);
    // A selection that matches nothing gives a count and a fraction of 0, both real numbers, while
    // the average is absent and says why.
    EXPECT_EQ(a.number("pixel_fraction"), c.counted ? 1.0 : 0.0);
    EXPECT_EQ(a.detail("average"),
              c.counted ? "<present>" : "none of the 64 pixels in the region met `select`");
  }
}

TEST(IntensityCheckNode, RegionsOffAndHalfOffThePicture) {
  const Image picture = uniform_picture(20, 20, 50);
  const AnswerReader off =
      measured("region = { kind = 'rect', center = [100, 100], size = [8, 8] }", picture);
  EXPECT_EQ(off.number("region_pixels"), 0);
  // When the region holds no pixels at all, `pixel_count` is absent too, unlike the 0 it gives
  // when pixels are there but none is selected. `region_pixels` stays a number in both cases.
  for (const char* port : {"average", "min", "max", "stddev", "contrast", "pixel_count"}) {
    EXPECT_EQ(off.detail(port), "the region held no pixels of this frame") << port;
  }
  EXPECT_EQ(off.detail("pixel_fraction"),
            "the region held no pixels of this frame, so there is nothing to be a fraction of");
  // The region is still answered, so it can be shown or passed on even where nothing could be
  // measured.
  EXPECT_TRUE(value_holds<Region>(off.out("region").variant()));

  const AnswerReader half =
      measured("region = { kind = 'rect', center = [0, 10], size = [8, 8] }", picture);
  // The box runs from -4 to 4 in x and 6 to 14 in y, so 4 columns of 8 rows are on the picture.
  // Counting the missing half as black would pull the average below 50.
  EXPECT_EQ(half.number("region_pixels"), 32);
  EXPECT_EQ(half.number("average"), 50);
}

TEST(IntensityCheckNode, ARegionOnAFixtureMovesWithIt) {
  // A bright 4 x 4 patch at columns 12 to 15, rows 2 to 5 of a dark picture.
  std::vector<std::uint8_t> bytes(400, 10);
  for (std::size_t y = 2; y < 6; ++y) {
    for (std::size_t x = 12; x < 16; ++x) bytes[y * 20 + x] = 250;
  }
  const Image picture = picture_of(20, 20, bytes);
  IntensityCheckNode node;
  const Result<NodePorts> ports = node.configure(params(
      "region = { kind = 'rect', center = [0, 0], size = [4, 4], relative_to = 'loc.fixture' }\n"
      "image = 'cam.image'"));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  // Fatal, because the next check indexes the second input.
  ASSERT_EQ(ports->inputs.size(), 2u);
  EXPECT_EQ(ports->inputs[1].name, "region.relative_to");
  std::vector<std::string> outputs;
  for (const PortDecl& p : ports->outputs) outputs.push_back(p.name);
  // Compares names and order together, so moving an output port fails here as well as renaming
  // one.
  EXPECT_EQ(outputs,
            (std::vector<std::string>{"average", "min", "max", "stddev", "contrast", "pixel_count",
                                      "pixel_fraction", "region_pixels", "region"}));
  // Both runs share the node configured above, so the second also shows that the fixture of the
  // first was not kept.
  const auto run_with = [&](Value fixture) {
    NodeInputs inputs;
    inputs.values.push_back(NamedValue{"image", Value(picture)});
    inputs.values.push_back(NamedValue{"region.relative_to", std::move(fixture)});
    return AnswerReader{node.run(inputs).value()};
  };
  // Moved by (14, 4), the 4 x 4 square drawn around the origin covers 12 to 16 in x and 2 to 6 in
  // y: exactly the 16 bright pixels.
  Fixture on_patch;
  on_patch.x = 14;
  on_patch.y = 4;
  on_patch.angle = 90;  // a square turned a quarter covers the same pixels
  const AnswerReader placed = run_with(Value(on_patch));
  EXPECT_EQ(placed.number("region_pixels"), 16);
  EXPECT_EQ(placed.number("average"), 250);
  const Region& region = value_get<Region>(placed.out("region").variant());
  // The region handed out is the placed one, in picture coordinates. As drawn it ends at 2 and
  // would not contain this point.
  EXPECT_TRUE(region_contains(region, 14, 4));
  // Anything but a fixture leaves the region where it was drawn: a quarter of it on the picture.
  const AnswerReader unplaced = run_with(Value(true));
  // Drawn around the origin the square spans -2 to 2, which leaves columns 0 and 1 of rows 0 and
  // 1, all dark.
  EXPECT_EQ(unplaced.number("region_pixels"), 4);
  EXPECT_EQ(unplaced.number("average"), 10);
}

TEST(IntensityCheckNode, OnePixelAndTheSwitchedOffOutputs) {
  std::vector<std::uint8_t> bytes(400, 10);
  bytes[10 * 20 + 10] = 200;
  const Image picture = picture_of(20, 20, bytes);
  const std::string settings = std::string(kBox) + "select = { include = 'greater', low = 100 }";
  const AnswerReader one = measured(settings, picture);
  // One value has a minimum, a maximum and a contrast of 0, but its deviation is answered as not
  // applicable rather than as 0.
  EXPECT_EQ(one.detail("stddev"), "the standard deviation of one pixel");
  EXPECT_EQ(std::get<Absence>(one.out("stddev").variant()).reason, AbsentReason::not_applicable);
  EXPECT_EQ(one.number("min"), 200);
  EXPECT_EQ(one.number("max"), 200);
  EXPECT_EQ(one.number("average"), 200);
  EXPECT_EQ(one.number("contrast"), 0);

  IntensityCheckNode node;
  ASSERT_TRUE(node.configure(params(settings)).ok());
  const std::vector<std::string> average = {"average"};
  node.read_fields(average);
  const AnswerReader narrowed = measured(node, picture);
  for (const char* port : {"min", "max", "contrast", "stddev"}) {
    EXPECT_EQ(narrowed.detail(port), "this output is switched off on this node") << port;
  }
  // An empty selection is the reason given even for `min`, which is switched off here: why there
  // is nothing to measure comes before which outputs are wanted.
  const AnswerReader nothing = measured(node, uniform_picture(20, 20, 10));
  EXPECT_EQ(nothing.detail("min"), "none of the 64 pixels in the region met `select`");

  const std::vector<std::string> contrast = {"contrast", "region"};
  // A second call replaces the first choice. `contrast` is worked out from the extremes, so asking
  // for it brings `min` and `max` along although neither is named, while `stddev` stays off.
  node.read_fields(contrast);
  const AnswerReader ranged = measured(node, picture);
  EXPECT_EQ(ranged.number("min"), 200);
  EXPECT_EQ(ranged.number("max"), 200);
  EXPECT_EQ(ranged.detail("stddev"), "this output is switched off on this node");
}

TEST(IntensityCheckNode, EveryBandOfAGreyPictureReadsItsGrey) {
  // Three bytes a pixel in the order red, green, blue. Blue is `i % 4`, and a row is 20 pixels
  // long, so it depends on the column alone; columns 6 to 13 of the box take every value from 0 to
  // 3.
  std::vector<std::uint8_t> grey(400), rgb(1200);
  for (std::size_t i = 0; i < 400; ++i) {
    grey[i] = static_cast<std::uint8_t>(i % 251);
    rgb[3 * i] = 200;
    rgb[3 * i + 1] = 100;
    rgb[3 * i + 2] = static_cast<std::uint8_t>(i % 4);
  }
  const Image mono = picture_of(20, 20, grey);
  const Image colour = picture_of(20, 20, rgb, FrameFormat::Rgb8);
  const double reference = measured(kBox, mono).number("average");
  for (const char* band : {"r", "g", "b"}) {
    EXPECT_EQ(measured(std::string(kBox) + "band = '" + band + "'", mono).number("average"),
              reference);
  }
  EXPECT_EQ(measured(std::string(kBox) + "band = 'r'", colour).number("average"), 200);
  EXPECT_EQ(measured(std::string(kBox) + "band = 'g'", colour).number("max"), 100);
  EXPECT_EQ(measured(std::string(kBox) + "band = 'b'", colour).number("max"), 3);
  // (299 x 200 + 587 x 100 + 114 x b) / 1000, remainder dropped: 118 for b = 0 to 3.
  EXPECT_EQ(measured(kBox, colour).number("contrast"), 0);
  EXPECT_EQ(measured(kBox, colour).number("average"), 118);

  // A colour picture made from a grey plane, as a grey file gives, reads that grey in every band,
  // filtered or not.
  Image from_grey = mono;
  // Only the frame is swapped in the copy, so the two pictures hold the same grey levels and
  // differ in how the frame stores them.
  from_grey.frame = Frame::from_grey_as_rgb(20, 20, grey).value();
  for (const std::string band : {"", "band = 'r'\n", "band = 'b'\n"}) {
    for (const std::string filter : {"", "filter = { kind = 'median' }\n"}) {
      SCOPED_TRACE(band + filter);
      const std::string settings = std::string(kBox) + band + filter;
      EXPECT_EQ(measured(settings, from_grey).number("average"),
                measured(settings, mono).number("average"));
    }
  }
}

TEST(IntensityCheckNode, FiltersAtLinesAndEdges) {
  // A one-pixel line of 255 in a field of 0, inside the region.
  std::vector<std::uint8_t> bytes(400, 0);
  for (std::size_t y = 7; y <= 12; ++y) bytes[y * 20 + 10] = 255;
  const Image line = picture_of(20, 20, bytes);
  const std::string box = kBox;
  // A 3 x 3 window meets at most three pixels of the line. Three of nine are fewer than the five
  // needed to move the median, so the line vanishes.
  EXPECT_EQ(measured(box + "filter = { kind = 'median' }", line).number("max"), 0);
  // Three line pixels in a window give 3 x 255 / 9 = 85.
  EXPECT_EQ(measured(box + "filter = { kind = 'smooth' }", line).number("max"), 85);

  const Image bright = uniform_picture(20, 20, 180);
  const std::string corner = "region = { kind = 'rect', center = [2, 2], size = [4, 4] }\n";
  // Beyond the picture's edge `enable` reads 0: a corner pixel sees 5 of 9 zeros.
  const AnswerReader enable =
      measured(corner + "filter = { kind = 'smooth', overscan = 'enable' }", bright);
  // The four pixels on the picture give 4 x 180 / 9 = 80.
  EXPECT_DOUBLE_EQ(enable.number("min"), 180.0 * 4 / 9);
  EXPECT_EQ(measured(corner + "filter = { kind = 'smooth' }", bright).number("min"), 180);
  // `clear` darkens the region's own border; `replicate` keeps a uniform region uniform.
  const AnswerReader clear =
      measured(box + "filter = { kind = 'smooth', overscan = 'clear' }", bright);
  // The box lies well inside the picture, so the zeros come from the region's border alone. A
  // corner pixel has four of its nine neighbours in the region and again reads 80; pixels further
  // in keep 180.
  EXPECT_DOUBLE_EQ(clear.number("min"), 180.0 * 4 / 9);
  EXPECT_EQ(clear.number("max"), 180);
  EXPECT_EQ(measured(box + "filter = { kind = 'smooth' }", bright).number("contrast"), 0);
}

}  // namespace
}  // namespace velmor::nodes::intensity_check
