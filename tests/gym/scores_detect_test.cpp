// Scoring a detector: the overlap, the matching of found to drawn boxes, totals, class rows,
// the count table, the sweep and the worst captures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/json_write.hpp"
#include "gym/eval/detect_scores.hpp"

namespace velmor::gym {
namespace {

constexpr double nan_corner = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t nut_class = 0;
constexpr std::uint64_t bolt_class = 1;

DrawnBox drawn_box(std::uint64_t class_index, BoxCorners box) {
  return {class_index, box};
}
FoundBox found_box(std::uint64_t class_index, double score, BoxCorners box) {
  return {class_index, score, box};
}

TEST(BoxIou, OverlapsEmptyBoxesAndNaN) {
  struct Case {
    BoxCorners a, b;
    double iou;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {0, 0, 10, 10}, 1.0},
      {{20, 0, 30, 10}, {20, 0, 30, 20}, 0.5},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, 0.0},  // touching edges
      {{5, 5, 5, 10}, {5, 5, 5, 10}, 0.0},     // zero width: the union is 0
      {{10, 10, 0, 0}, {0, 0, 10, 10}, 0.0},   // corners swapped: no area
      {{0, 0, 10, 10}, {5, 0, 15, 10}, 1.0 / 3.0},
      // A NaN corner leaves a box no area, so it overlaps nothing, though the NaN would give way
      // to the other box's corner in the intersection.
      {{5, 0, nan_corner, 10}, {0, 0, 10, 10}, 0.0},
      {{nan_corner, nan_corner, nan_corner, nan_corner}, {0, 0, 10, 10}, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(box_iou(c.a, c.b), c.iou) << c.a.x0 << "," << c.a.x1;
    EXPECT_EQ(box_iou(c.b, c.a), c.iou);
  }
}

// a: a box at exactly the threshold, one at an overlap of exactly 0.5, one of the wrong class
//    on a drawn box, one just below the threshold.
// b: equal scores, matched in the detector's order (the first found box can only take E1).
// c: equal overlaps, the later drawn box wins (else K1 would find nothing).
// d: zero-width boxes never match. e: five drawn, none found. f: class index out of range.
std::vector<DetectCapture> mixed_captures() {
  return {
      {"a",
       {drawn_box(nut_class, {0, 0, 10, 10}), drawn_box(nut_class, {20, 0, 30, 10})},
       {found_box(nut_class, 0.5, {0, 0, 10, 10}), found_box(nut_class, 0.9, {20, 0, 30, 20}),
        found_box(bolt_class, 0.8, {0, 0, 10, 10}),
        found_box(nut_class, std::nextafter(0.5, 0.0), {0, 0, 10, 10})}},
      {"b",
       {drawn_box(nut_class, {0, 0, 10, 10}), drawn_box(nut_class, {2, 0, 12, 10})},
       {found_box(nut_class, 0.7, {5, 0, 15, 10}), found_box(nut_class, 0.7, {1, 0, 11, 10})}},
      {"c",
       {drawn_box(nut_class, {0, 0, 10, 10}), drawn_box(nut_class, {2, 0, 12, 10})},
       {found_box(nut_class, 0.9, {1, 0, 11, 10}), found_box(nut_class, 0.8, {-3, 0, 7, 10})}},
      {"d", {drawn_box(nut_class, {5, 5, 5, 10})}, {found_box(nut_class, 0.9, {5, 5, 5, 10})}},
      {"e",
       {drawn_box(bolt_class, {0, 0, 1, 1}), drawn_box(bolt_class, {2, 0, 3, 1}),
        drawn_box(bolt_class, {4, 0, 5, 1}), drawn_box(bolt_class, {6, 0, 7, 1}),
        drawn_box(bolt_class, {8, 0, 9, 1})},
       {}},
      {"f", {drawn_box(7, {0, 0, 10, 10})}, {found_box(7, 0.9, {0, 0, 10, 10})}},
  };
}

TEST(ScoreDetect, MixedCapturesAtHalf) {
  const std::string expected =
      R"({"classes":[)"
      R"({"drawn":7,"found":7,"name":"nut","precision":0.8571428571428571,"recall":0.8571428571428571},)"
      R"({"drawn":5,"found":1,"name":"bolt","precision":0.0,"recall":0.0}],)"
      R"("counts":[[0,0,0,0],[0,2,0,0],[0,0,2,1],[1,0,0,0]],)"
      R"("missed":6,"precision":0.75,"recall":0.5,"right":6,"right_count":4,)"
      R"("sweep":[{"missed":6,"right":6,"threshold":0.5,"wrong":2},)"
      R"({"missed":7,"right":5,"threshold":0.55,"wrong":2},)"
      R"({"missed":7,"right":5,"threshold":0.6,"wrong":2},)"
      R"({"missed":7,"right":5,"threshold":0.65,"wrong":2},)"
      R"({"missed":9,"right":3,"threshold":0.7,"wrong":2},)"
      R"({"missed":9,"right":3,"threshold":0.75,"wrong":2},)"
      R"({"missed":9,"right":3,"threshold":0.8,"wrong":2},)"
      R"({"missed":10,"right":2,"threshold":0.85,"wrong":1},)"
      R"({"missed":10,"right":2,"threshold":0.9,"wrong":1},)"
      R"({"missed":12,"right":0,"threshold":0.95,"wrong":0}],)"
      R"("worst":[{"capture":"e","drawn":5,"found":0,"missed":5,"wrong":0},)"
      R"({"capture":"d","drawn":1,"found":1,"missed":1,"wrong":1},)"
      R"({"capture":"a","drawn":2,"found":3,"missed":0,"wrong":1}],)"
      R"("wrong":2})";
  EXPECT_EQ(json_text(result_json(score_detect({"nut", "bolt"}, mixed_captures(), 0.5))), expected);
}

TEST(MatchBoxes, OneTallyPerClass) {
  const std::vector<DetectCapture> captures = mixed_captures();
  const std::vector<ClassTally> a = match_boxes(captures[0], 0.5, 2);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].right, 2u);
  EXPECT_EQ(a[0].wrong + a[0].missed, 0u);
  EXPECT_EQ(a[1].wrong, 1u);
  // Above the box at the threshold, its drawn box is missed.
  EXPECT_EQ(match_boxes(captures[0], 0.6, 2)[0].missed, 1u);
  // Two found boxes on one drawn box: the higher-scoring one is right.
  const DetectCapture twice{
      "t",
      {drawn_box(nut_class, {0, 0, 10, 10})},
      {found_box(nut_class, 0.6, {0, 0, 10, 10}), found_box(nut_class, 0.7, {0, 0, 10, 9}),
       found_box(nut_class, nan_corner, {0, 0, 10, 10})}};
  const std::vector<ClassTally> t = match_boxes(twice, 0.5, 1);
  EXPECT_EQ(t[0].right, 1u);
  EXPECT_EQ(t[0].wrong, 1u);
  EXPECT_EQ(t[0].missed, 0u);
  EXPECT_EQ(match_boxes(captures[5], 0.5, 2)[0].right, 0u);
}

TEST(ScoreDetect, SweepRowsCompareAgainstTheUnroundedThreshold) {
  // One drawn box per score; a found box at exactly a row's label takes part in that row only
  // when the label's product i × 0.05 is not above it.
  const std::vector<double> scores{0.6, 0.7, 0.8, 0.85, 0.95};
  DetectCapture capture{"s", {}, {}};
  for (std::size_t i = 0; i < scores.size(); ++i) {
    const double x = 20.0 * static_cast<double>(i);
    capture.drawn.push_back(drawn_box(nut_class, {x, 0, x + 10, 10}));
    capture.found.push_back(found_box(nut_class, scores[i], {x, 0, x + 10, 10}));
  }
  const DetectResult result = score_detect({"nut"}, {capture}, 0.5);
  std::vector<std::uint64_t> right;
  for (const DetectSweepRow& row : result.sweep) right.push_back(row.right);
  // Rows 0.5 0.55 | 0.6 (0.6000000000000001) 0.65 | 0.7 (0.7000000000000001) 0.75 | 0.8 | 0.85
  // (0.8500000000000001) 0.9 | 0.95 (0.9500000000000001).
  EXPECT_EQ(right, (std::vector<std::uint64_t>{5, 5, 4, 4, 3, 3, 3, 1, 1, 0}));
}

TEST(ScoreDetect, NoCapturesAndNoClasses) {
  const std::string none = json_text(result_json(score_detect({"nut"}, {}, 0.5)));
  EXPECT_EQ(none,
            R"({"classes":[{"drawn":0,"found":0,"name":"nut","precision":null,"recall":null}],)"
            R"("counts":[[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0]],"missed":0,)"
            R"("precision":null,"recall":null,"right":0,"right_count":0,"sweep":[)"
            R"({"missed":0,"right":0,"threshold":0.5,"wrong":0},)"
            R"({"missed":0,"right":0,"threshold":0.55,"wrong":0},)"
            R"({"missed":0,"right":0,"threshold":0.6,"wrong":0},)"
            R"({"missed":0,"right":0,"threshold":0.65,"wrong":0},)"
            R"({"missed":0,"right":0,"threshold":0.7,"wrong":0},)"
            R"({"missed":0,"right":0,"threshold":0.75,"wrong":0},)"
            R"({"missed":0,"right":0,"threshold":0.8,"wrong":0},)"
            R"({"missed":0,"right":0,"threshold":0.85,"wrong":0},)"
            R"({"missed":0,"right":0,"threshold":0.9,"wrong":0},)"
            R"({"missed":0,"right":0,"threshold":0.95,"wrong":0}],"worst":[],"wrong":0})");

  // Without classes nothing is in range, but the count table still counts the boxes.
  const DetectResult classless = score_detect({}, mixed_captures(), 0.5);
  EXPECT_TRUE(classless.classes.empty());
  EXPECT_EQ(classless.right + classless.wrong + classless.missed, 0u);
  EXPECT_TRUE(classless.worst.empty());
  EXPECT_EQ(classless.counts, (std::vector<std::vector<std::uint64_t>>{
                                  {0, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 1}, {1, 0, 0, 0}}));
  EXPECT_EQ(classless.right_count, 4u);
}

TEST(ScoreDetect, WorstKeepsTheScoringOrderOfEqualSums) {
  const std::vector<DetectCapture> captures{
      {"one", {drawn_box(nut_class, {0, 0, 1, 1})}, {}},
      {"two", {drawn_box(nut_class, {0, 0, 1, 1}), drawn_box(nut_class, {2, 0, 3, 1})}, {}},
      {"three", {drawn_box(nut_class, {0, 0, 1, 1})}, {}},
  };
  const DetectResult result = score_detect({"nut"}, captures, 0.5);
  ASSERT_EQ(result.worst.size(), 3u);
  EXPECT_EQ(result.worst[0].capture, "two");
  EXPECT_EQ(result.worst[1].capture, "one");
  EXPECT_EQ(result.worst[2].capture, "three");
}

}  // namespace
}  // namespace velmor::gym
