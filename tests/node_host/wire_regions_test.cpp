// Regions to and from a plug-in node: the entry of a region parameter (box, runs, pose, shapes),
// runs checked pixel by pixel against the containment rule, and the two region answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_write.hpp"
#include "geometry/region_geometry.hpp"
#include "node_host/wire_regions.hpp"

namespace velmor::node_host {
namespace {

using Json = nlohmann::json;

// The region holds one added shape and has not been placed, so its pose is the identity. `w` and
// `h` are full sides about the centre: (5, 5, 4, 2) covers x 3 to 7 and y 4 to 6.
Region rect_region(double cx, double cy, double w, double h, double angle = 0) {
  return region_from_shape(Rect{Point{cx, cy}, w, h, angle});
}

// Comparing the whole text pins key order and number form as well as the values. `bounds` is left,
// top, right, bottom, with the far sides one past the shape: 7 + 1 and 6 + 1. A span is row, first
// column, column after the last, so rows 4 and 5 give 2 x 4 = 8 pixels.
TEST(WireRegions, EntryOfARectangle) {
  EXPECT_EQ(json_text(region_entry_json(rect_region(5, 5, 4, 2), 100, 100)),
            R"({"bounds":[3,4,8,7],"pixels":8,)"
            R"("pose":[[1.0,0.0,0.0],[0.0,1.0,0.0],[0.0,0.0,1.0]],)"
            R"("shapes":[["add",{"rect":{"angle":0.0,"center":[5.0,5.0],"size":[4.0,2.0]}}]],)"
            R"("spans":[[4,3,7],[5,3,7]]})");
}

TEST(WireRegions, SpansPixelsAndBounds) {
  Region split = rect_region(5, 5, 4, 2);
  // The cut covers x 4 to 6 in both rows and leaves one pixel at each end: runs 3 to 4 and 6 to 7
  // in rows 4 and 5, 4 pixels in all.
  split.shapes.emplace_back(ShapeOp::Subtract, Rect{Point{5, 5}, 2, 2, 0});
  const RegionSpans two = region_spans(split, 100, 100);
  EXPECT_EQ(two.spans.dump(), "[[4,3,4],[4,6,7],[5,3,4],[5,6,7]]");
  EXPECT_EQ(two.pixels, 4u);

  // Wholly off the picture: no pixel, but still a box; a 0 x 0 picture holds nothing.
  const Json off = region_entry_json(rect_region(-50, -50, 10, 10), 100, 100);
  EXPECT_EQ(off["spans"].dump(), "[]");
  EXPECT_EQ(off["pixels"], 0);
  // The box follows the shapes and is not clipped to the picture: -50 - 5 = -55, and -50 + 5 + 1 =
  // -44.
  EXPECT_EQ(off["bounds"].dump(), "[-55,-55,-44,-44]");
  EXPECT_EQ(region_entry_json(rect_region(5, 5, 4, 2), 0, 0)["spans"].dump(), "[]");
  // No added shape: no box at all.
  Region only_cut;
  only_cut.shapes.emplace_back(ShapeOp::Subtract, Rect{Point{5, 5}, 2, 2, 0});
  EXPECT_TRUE(region_entry_json(only_cut, 100, 100)["bounds"].is_null());

  // Clipped at the picture's edge.
  EXPECT_EQ(region_spans(rect_region(1, 1, 4, 2), 2, 100).spans.dump(), "[[0,0,2],[1,0,2]]");

  // Two shapes meeting in a row make one run.
  Region joined = rect_region(2, 0.5, 4, 1);
  // It covers x 4 to 8 and the first rectangle ends at x 4, so the two only touch. Pixels 3 and 4
  // are neighbours, and the row must come out as one run from 0 to 8.
  joined.shapes.emplace_back(ShapeOp::Add, Rect{Point{6, 0.5}, 4, 1, 0});
  EXPECT_EQ(region_spans(joined, 100, 100).spans.dump(), "[[0,0,8]]");
}

TEST(WireRegions, HungOnAFixture) {
  Region region = rect_region(0, 0, 4, 2);
  region.relative_to = "find.fixture";
  const Region placed = region_place(region, Fixture{10, 20, 0, false, {}});
  const Json entry = region_entry_json(placed, 100, 100);
  // The rotation's sine of 0 is written as it is held, -0.0.
  EXPECT_EQ(json_text(entry["pose"]), "[[1.0,0.0,10.0],[-0.0,1.0,20.0],[0.0,0.0,1.0]]");
  // Placing changes the pose and leaves the shapes in their own coordinates, so a reader of the
  // entry must apply the pose to the shapes but not to the spans or bounds.
  EXPECT_EQ(json_text(entry["shapes"][0][1]["rect"]["center"]), "[0.0,0.0]");
  // A 4 x 2 box about (10, 20) covers x 8 to 12 and y 19 to 21, hence rows 19 and 20.
  EXPECT_EQ(entry["spans"].dump(), "[[19,8,12],[20,8,12]]");
  EXPECT_EQ(entry["bounds"].dump(), "[8,19,13,22]");
}

TEST(WireRegions, SpansHoldExactlyThePixelsWhoseCentresAreInside) {
  Region posed = rect_region(0, 0, 30, 12, 25);
  // The numbers after the centre are outer x and y radii, inner x and y radii, start and sweep.
  // Inner radii of 0 with a sweep of 360 give a filled ellipse, here a hole in the rectangle.
  posed.shapes.emplace_back(ShapeOp::Subtract, RingSector{Point{3, 0}, 5, 4, 0, 0, 0, 360});
  posed = region_place(posed, Fixture{40, 30, -35, false, {}});
  Region ring = region_from_shape(RingSector{Point{30, 30}, 20, 12, 8, 5, 30, 250});
  // The corner (20, 25) is a notch that makes the polygon concave. The turned rectangle added next
  // overlaps it only in part: at y 40 the polygon ends at x 35, while the rectangle runs from
  // about 30 to 50.
  Region polygon = region_from_shape(Polygon{{{2, 3}, {50, 10}, {20, 25}, {45, 50}, {5, 40}}});
  polygon.shapes.emplace_back(ShapeOp::Add, Rect{Point{40, 40}, 10, 30, 60});
  for (const Region* region : {&posed, &ring, &polygon}) {
    // The same runs by testing every pixel of the picture.
    std::vector<std::vector<int>> expected;
    std::uint64_t count = 0;
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 64; ++x) {
        if (!region_contains(*region, x + 0.5, y + 0.5)) continue;
        ++count;
        // A pixel extends the last run only if it is in the same row and starts where that run
        // ends. Without the row test, a run [3,2,5] would swallow pixel 5 of row 4.
        if (!expected.empty() && expected.back()[0] == y && expected.back()[2] == x) {
          ++expected.back()[2];
        } else {
          expected.push_back({y, x, x + 1});
        }
      }
    }
    // The size must match the loops above, 64 wide and 60 high, or the two lists would be clipped
    // differently.
    const RegionSpans spans = region_spans(*region, 64, 60);
    EXPECT_EQ(spans.spans, Json(expected));
    EXPECT_EQ(spans.pixels, count);
    // Guards against a pass in which both sides found nothing.
    EXPECT_GT(count, 50u);
  }
}

// Stored order matters, since a subtract cuts what came before it, so the list keeps it and writes
// the operation beside each shape. Ring radii go out as [x, y] pairs.
TEST(WireRegions, ShapesAreSentAsStored) {
  Region region = region_from_shape(Polygon{{{0, 0}, {4, 0}, {2, 3.5}}});
  region.shapes.emplace_back(ShapeOp::Subtract, RingSector{Point{1, 2}, 6, 5, 2, 1, -45, 90});
  EXPECT_EQ(json_text(region_shapes_json(region)),
            R"([["add",{"polygon":[[0.0,0.0],[4.0,0.0],[2.0,3.5]]}],)"
            R"(["subtract",{"ring":{"center":[1.0,2.0],"inner":[2.0,1.0],"outer":[6.0,5.0],)"
            R"("start":-45.0,"sweep":90.0}}]])");
}

// Region answers need neither lent pictures nor the node's memory, so those two parts of the
// context stay empty. The text must be valid JSON, because `Json::parse` throws on anything else.
Result<Value> decode(const std::string& text, std::span<const NamedRegion> regions = {}) {
  return decode_answer_value(Json::parse(text), ValueType::of(ValueTypeKind::Region),
                             AnswerContext{regions, {}, {}});
}

TEST(WireRegions, ShapesAnswers) {
  // Each pair shows a default or a tolerance: a circle becomes a full ring with inner radii of 0,
  // a ring without `start` and `sweep` gets 0 and 360, a rectangle without `angle` gets 0, and a
  // third number in a centre or corner is ignored.
  const std::pair<std::string, Region> shapes[] = {
      {R"({"shapes":[{"circle":{"center":[1,2],"radius":10}}]})",
       region_from_shape(RingSector{Point{1, 2}, 10, 10, 0, 0, 0, 360})},
      {R"({"shapes":[{"ring":{"center":[1,2,9],"inner":[3,4],"outer":[5,6]}}]})",
       region_from_shape(RingSector{Point{1, 2}, 5, 6, 3, 4, 0, 360})},
      {R"({"shapes":[{"ring":{"center":[1,2],"inner":[3,4],"outer":[5,6],"start":10,"sweep":20}}]})",
       region_from_shape(RingSector{Point{1, 2}, 5, 6, 3, 4, 10, 20})},
      {R"({"shapes":[{"rect":{"center":[1,2],"size":[3,4]}}]})",
       region_from_shape(Rect{Point{1, 2}, 3, 4, 0})},
      {R"({"shapes":[{"polygon":[[0,0],[4,0,7],[2,3]]}]})",
       region_from_shape(Polygon{{{0, 0}, {4, 0}, {2, 3}}})},
  };
  for (const auto& [text, region] : shapes) {
    auto value = decode(text);
    ASSERT_TRUE(value.ok()) << text << ": " << value.error().text();
    EXPECT_EQ(value_get<Region>(*value), region) << text;
  }
  auto two = decode(R"({"shapes":[{"rect":{"angle":5,"center":[1,2],"size":[3,4]}},)"
                    R"({"circle":{"center":[0,0],"radius":1}}]})");
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(value_get<Region>(*two).shapes.size(), 2u);
  EXPECT_EQ(value_get<Region>(*two).shapes[1].first, ShapeOp::Add);

  // A missing or short pair is reported under its own key, but a polygon corner is reported by
  // coordinate: [3] lacks `y`, while 5 is no list at all and already fails at `x`. Unlike `start`
  // and `sweep`, a ring's `inner` has no default.
  const std::pair<std::string, std::string> refusals[] = {
      {R"({"shapes":{}})", "`shapes` is a list"},
      {R"({"shapes":[]})", "a region with no shapes holds nothing; answer null for nothing found"},
      {R"({"shapes":[{"rect":{},"circle":{}}]})", "a shape is one of rect, circle, polygon"},
      {R"({"shapes":[3]})", "a shape is one of rect, circle, polygon"},
      {R"({"shapes":[{"ellipse":{}}]})",
       "`ellipse` is not a shape; a node draws rect, circle, ring or polygon"},
      {R"({"shapes":[{"rect":{"center":[1,2]}}]})", "`size` is a number"},
      {R"({"shapes":[{"rect":{"center":[1],"size":[1,1]}}]})", "`center` is a number"},
      {R"({"shapes":[{"circle":{"center":[1,2]}}]})", "`radius` is a number"},
      {R"({"shapes":[{"circle":{"radius":1}}]})", "`center` is a number"},
      {R"({"shapes":[{"ring":{"center":[1,2],"outer":[5,6]}}]})", "`inner` is a number"},
      {R"({"shapes":[{"polygon":{}}]})", "a polygon is a list of [x, y]"},
      {R"({"shapes":[{"polygon":[[0,0],[4,0]]}]})",
       "a polygon needs three corners, and this one has 2"},
      {R"({"shapes":[{"polygon":[[0,0],[3],[4,4]]}]})", "`y` is a number"},
      {R"({"shapes":[{"polygon":[[0,0],5,[4,4]]}]})", "`x` is a number"},
      {R"({"shapes":[{"polygon":[[0,0],["a",1],[4,4]]}]})", "`x` is a number"},
  };
  for (const auto& [text, message] : refusals) {
    auto value = decode(text);
    ASSERT_FALSE(value.ok()) << text;
    EXPECT_EQ(value.error().text(), message) << text;
  }
}

TEST(WireRegions, RegionParamAnswers) {
  Region placed = region_place(rect_region(0, 0, 4, 2), Fixture{10, 20, 30, false, {}});
  placed.relative_to = "find.fixture";
  // The wanted region comes second, so taking the first entry instead of looking up the name would
  // fail the test.
  const std::vector<NamedRegion> regions = {{"inner", rect_region(1, 1, 1, 1)}, {"outer", placed}};
  auto value = decode(R"({"region_param":"outer"})", regions);
  ASSERT_TRUE(value.ok()) << value.error().text();
  EXPECT_EQ(value_get<Region>(*value), placed);
  // Names are matched with their case: `Outer` does not find `outer`.
  auto missing = decode(R"({"region_param":"Outer"})", regions);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "there is no region parameter `Outer`");
  auto number = decode(R"({"region_param":1})", regions);
  ASSERT_FALSE(number.ok());
  EXPECT_EQ(number.error().text(), "`region_param` names a region parameter");
}

}  // namespace
}  // namespace velmor::node_host
