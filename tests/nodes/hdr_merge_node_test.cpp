/*
 * Checks the merging of differently exposed pictures of one scene into a single grey picture, from
 * its settings to its coverage figure. `merged` configures a node, wraps the pictures in one array
 * input and runs it, and most tests go through it. Pictures are paired with exposures by position,
 * so the order of the two lists has to agree. The expected pixels follow a log scale that
 * `radiance_grey` computes, and that function is also tested on its own. A pixel counts towards
 * coverage when at least one exposure measured it, meaning neither 0 nor 255.
 */
#include "nodes/measure/hdr_merge_node.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "measure_pictures.hpp"
#include "node_test_support.hpp"

namespace velmor::nodes::hdr_merge {
namespace {

// Gives a successful configure a text of its own, so that accepted and refused settings fit in one
// table.
std::string configure_error(std::string_view text) {
  HdrMergeNode node;
  const Result<NodePorts> ports = node.configure(params(text));
  return ports.ok() ? "<configured>" : ports.error().text();
}

// The checks on the exposure list come in the order count, all equal, then positive, and the first
// bad entry is the one named: in `[4.0, 0.0, -1]` that is index 1, counted from zero. Spread may
// be exactly 1 but not 0. Gamma must be above 0, and 0.25 is accepted.
TEST(HdrMergeNode, ConfigureChecksInOrder) {
  struct Case {
    std::string_view text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"exposure = [4.0]",
       "hdr_merge needs at least two exposures; with one there is nothing to merge and the node "
       "is a copy. Got 1."},
      {"exposure = [4.0, 4.0]",
       "every exposure is 4, so these frames all clip and bury in the same places. HDR needs a "
       "*range* of exposures -- try `[4.0, 1.0]` for two stops."},
      {"exposure = [4.0, 0.0, -1]",
       "exposure[1] is 0; every exposure is a positive ratio, because it is what divides its "
       "frame onto the common scale"},
      {"exposure = [4.0, inf]", "exposure[1] is inf; every exposure is a positive ratio"},
      {"exposure = [4, 1]\nspread = 0",
       "spread is a fraction of the intensity range, so it lies in (0, 1]; got 0"},
      {"exposure = [4, 1]\nspread = 1.5",
       "spread is a fraction of the intensity range, so it lies in (0, 1]; got 1.5"},
      {"exposure = [4, 1]\nspread = 1\ngamma = 0", "gamma must be positive; got 0"},
      {"exposure = [4, 1]\ngamma = -2", "gamma must be positive; got -2"},
      {"exposure = [4, 1]\nspread = 1\ngamma = 0.25\nimage = ['a.image', 'b.image']",
       "<configured>"},
      {"exposure = [1, 0.5, 0.25]\nspread = 0.2", "<configured>"},
      {"exposure = [1, 'x']",
       "parsing hdr_merge params: invalid type: string \"x\", expected f64\nin `exposure`"},
      {"spread = 0.5", "parsing hdr_merge params: missing field `exposure`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // The message is cut to the length of the expected text, so a case may give just the
    // beginning, as the `inf` one does. A message shorter than expected still fails.
    EXPECT_EQ(configure_error(c.text).substr(0, c.error.size()), c.error);
  }
}

// The pictures a camera would take of a radiance map at each exposure: the radiance times the
// exposure, on a 0 to 1 scale, clipped.
std::vector<Image> exposures_of(const std::vector<double>& radiance, std::uint32_t width,
                                const std::vector<double>& exposure) {
  std::vector<Image> pictures;
  for (const double e : exposure) {
    std::vector<std::uint8_t> bytes;
    for (const double l : radiance) {
      // A radiance of 0.5 gives 510 at exposure 4 and is clipped to 255, while at exposure 1 it
      // gives 127.5 and rounds to 128. The clamp has to come before the cast, because converting a
      // double outside the range of the byte type is undefined.
      bytes.push_back(static_cast<std::uint8_t>(std::clamp(std::round(l * e * 255), 0.0, 255.0)));
    }
    // The height is an integer division, so the number of radiances must be a multiple of the
    // width. The 600 values used below at width 30 make 20 rows.
    pictures.push_back(
        picture_of(width, static_cast<std::uint32_t>(radiance.size() / width), std::move(bytes)));
  }
  return pictures;
}

Result<NodeAnswer> merged(std::string_view settings, std::vector<Value> pictures) {
  HdrMergeNode node;
  const Result<NodePorts> ports = node.configure(params(settings));
  EXPECT_TRUE(ports.ok()) << ports.error().text();
  NodeInputs inputs;
  inputs.values.push_back(NamedValue{"image", Value(Array{std::move(pictures)})});
  return node.run(inputs);
}

// The iterator pair is taken as a range, and each image is converted to a `Value`.
std::vector<Value> values_of(const std::vector<Image>& pictures) {
  return {pictures.begin(), pictures.end()};
}

TEST(HdrMergeNode, RunRefusesWhatCannotBeMerged) {
  const Image a = uniform_picture(4, 3, 100);
  struct Case {
    const char* what;
    std::vector<Value> pictures;
    std::string error;
  };
  // All the cases run with two exposures. These messages count pictures from one, so "exposure 2"
  // is the second picture, while the configure messages use an index from zero.
  const std::vector<Case> cases = {
      {"not an image", {Value(a), Value(true)}, "exposure 2 is bool, not an image"},
      {"three for two",
       {Value(a), Value(a), Value(a)},
       "3 images are wired but 2 exposures are written. Each frame needs the exposure it was "
       "taken at, in the same order, or the merge is scaling frames by numbers belonging to "
       "other frames."},
      {"another size",
       {Value(a), Value(uniform_picture(5, 3, 100))},
       "exposure 2 is 5x3 and the first is 4x3. These have to be the same scene pixel for pixel "
       "-- a resize or a crop between them belongs upstream, where it is visible."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<NodeAnswer> answer = merged("exposure = [4, 1]", c.pictures);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().text(), c.error);
  }
  // An image wired directly, outside an array, is refused even though its kind is right.
  HdrMergeNode node;
  ASSERT_TRUE(node.configure(params("exposure = [4, 1]")).ok());
  NodeInputs single;
  single.values.push_back(NamedValue{"image", Value(a)});
  EXPECT_EQ(node.run(single).error().text(), "hdr_merge's exposures must arrive as an array");
}

TEST(HdrMergeNode, OnlyTheRatiosAndThePairingMatter) {
  std::vector<double> radiance;
  // There are 120 steps to each power of ten, ending just under 10. The range is wider than two
  // exposures can hold: below about 0.00049 both pictures round to 0, and near 1 and above both
  // are clipped. That is why the merged picture must start at 0 and end at 255.
  for (int i = 0; i < 600; ++i) radiance.push_back(std::pow(10.0, -4.0 + i / 120.0));  // 1e-4..1e1
  const std::vector<Image> pictures = exposures_of(radiance, 30, {4.0, 1.0});
  const Result<NodeAnswer> a = merged("exposure = [4.0, 1.0]", values_of(pictures));
  // 8000 to 2000 is the same 4 to 1 ratio, so image and coverage must match exactly.
  const Result<NodeAnswer> b = merged("exposure = [8000.0, 2000.0]", values_of(pictures));
  const Result<NodeAnswer> c =
      merged("exposure = [1.0, 4.0]", {Value(pictures[1]), Value(pictures[0])});
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(a->at(0).value, b->at(0).value);
  EXPECT_EQ(a->at(0).value, c->at(0).value);
  EXPECT_EQ(a->at(1).value, b->at(1).value);
  EXPECT_EQ(a->at(1).value, c->at(1).value);
  // Brighter radiance never maps darker.
  const auto& frame = value_get<Image>(a->at(0).value.variant()).frame;
  // The radiances ascend in pixel order, so the merged bytes can be checked simply by being
  // sorted.
  EXPECT_TRUE(std::is_sorted(frame.data().begin(), frame.data().end()));
  EXPECT_EQ(frame.data().front(), 0);
  EXPECT_EQ(frame.data().back(), 255);
}

TEST(HdrMergeNode, CoverageCountsPixelsSomeExposureMeasured) {
  // The levels agree on one scene: 120 at exposure 4 and 30 at exposure 1 both scale to 30.
  std::vector<std::uint8_t> bright(100, 120), dark(100, 30);
  bright[0] = 255;  // clipped in the long exposure
  dark[0] = 255;    // and in the short one
  bright[1] = 255;  // clipped in the long one only
  bright[2] = 0;    // buried in both
  dark[2] = 0;
  Image first = picture_of(10, 10, bright);
  // Set on the first picture alone, to show that the result takes its transform from there.
  first.transform.m[0][2] = 7;
  const Result<NodeAnswer> answer =
      merged("exposure = [4, 1]", {Value(first), Value(picture_of(10, 10, dark))});
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  const AnswerReader r{*answer};
  // Pixels 0 and 2 are lost in both pictures, which leaves 98 of 100. Pixel 1 still counts,
  // because the short exposure reads it as 30.
  EXPECT_DOUBLE_EQ(r.number("coverage"), 0.98);
  const Image& out = value_get<Image>(r.out("image").variant());
  EXPECT_EQ(out.frame.pixel_format(), FrameFormat::Mono8);
  EXPECT_EQ(out.transform, first.transform);
  EXPECT_EQ(out.frame.data()[0], 255);  // the most the pictures say: white
  EXPECT_EQ(out.frame.data()[2], 0);
  const Region& region = value_get<Region>(r.out("region").variant());
  EXPECT_EQ(region.shapes.at(0).second, RegionShape(Rect{{5, 5}, 10, 10, 0}));

  // One pixel clipped or buried in both of two exposures of a 10 by 10 picture.
  bright[1] = 120;
  EXPECT_DOUBLE_EQ(AnswerReader{*merged("exposure = [4, 1]", {Value(picture_of(10, 10, bright)),
                                                              Value(picture_of(10, 10, dark))})}
                       .number("coverage"),
                   0.98);
  // Pixel 2 is now measured by the long exposure although it is still 0 in the short one. Pixel 0
  // alone remains lost, giving 0.99.
  bright[2] = 120;
  EXPECT_DOUBLE_EQ(AnswerReader{*merged("exposure = [4, 1]", {Value(picture_of(10, 10, bright)),
                                                              Value(picture_of(10, 10, dark))})}
                       .number("coverage"),
                   0.99);
  // Pictures without pixels have nothing measured, rather than a share that is no number.
  const Image empty = Image{Frame::create(0, 0, FrameFormat::Mono8, {}).value(), {}, {}, {}};
  const Result<NodeAnswer> none = merged("exposure = [4, 1]", {Value(empty), Value(empty)});
  ASSERT_TRUE(none.ok()) << none.error().text();
  EXPECT_EQ(AnswerReader{*none}.number("coverage"), 0.0);
}

TEST(HdrMergeNode, TheLogScaleFromHalfAGreyLevelToWhite) {
  // The bottom is half a grey level at the longest exposure, 4, and the top is white at the
  // shortest, 1. Together they span what the two pictures can tell apart.
  const double lo = (0.5 / 255) / 4, hi = 1.0 / 1;
  // The geometric mean lies halfway on a log scale: 0.5 x 255 = 127.5, which rounds to 128. Gamma
  // is an exponent on that position, so 2 darkens the middle and 0.5 brightens it.
  EXPECT_EQ(radiance_grey(std::sqrt(lo * hi), lo, hi, 1.0), 128);
  EXPECT_EQ(radiance_grey(lo, lo, hi, 1.0), 0);
  // Zero has no finite logarithm, yet it has to come out as black.
  EXPECT_EQ(radiance_grey(0, lo, hi, 1.0), 0);
  EXPECT_EQ(radiance_grey(hi * 10, lo, hi, 1.0), 255);
  EXPECT_EQ(radiance_grey(std::sqrt(lo * hi), lo, hi, 2.0), 64);   // 0.25 x 255 = 63.75
  EXPECT_EQ(radiance_grey(std::sqrt(lo * hi), lo, hi, 0.5), 180);  // 0.7071 x 255 = 180.3
  // Every grey level from 1 to 254 in some exposure is measured; 255 or 0 everywhere is not.
  for (const std::uint8_t level :
       {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{254}, std::uint8_t{255}}) {
    SCOPED_TRACE(int(level));
    const Result<NodeAnswer> answer =
        merged("exposure = [4, 1]",
               {Value(uniform_picture(2, 2, level)), Value(uniform_picture(2, 2, level))});
    const AnswerReader r{*answer};
    // Equal levels under different exposures contradict each other as radiances, but coverage asks
    // just whether the level is measurable.
    EXPECT_EQ(r.number("coverage"), level == 0 || level == 255 ? 0.0 : 1.0);
    if (level == 0 || level == 255) {
      // With nothing measured, the pixel falls back to the end of the scale it ran into: 0 stays
      // black and 255 stays white.
      EXPECT_EQ(value_get<Image>(r.out("image").variant()).frame.data()[0], level);
    }
  }
}

}  // namespace
}  // namespace velmor::nodes::hdr_merge
