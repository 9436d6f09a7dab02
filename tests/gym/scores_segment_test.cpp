// Scoring a segmenter: pooled class overlaps, shares of cells and segment_captures by mean overlap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_write.hpp"
#include "gym/eval/segment_scores.hpp"

namespace velmor::gym {
namespace {

// p: background right, scratch right at exactly the threshold, dent only predicted, a truth
//    beyond the names. q: all right, including a cell whose answer and truth are both beyond the
//    names. r: no labelled cell. "rust" is never painted or predicted.
const std::vector<SegmentCapture> segment_captures{
    {"p", {{0, 0, 0.9}, {1, 1, 0.5}, {2, 1, 0.4}, {0, 9, 0.8}}},
    {"q", {{1, 1, 0.7}, {1, 1, 0.7}, {0, 0, 0.3}, {9, 9, 0.1}}},
    {"r", {}},
};

TEST(ScoreSegment, PooledOverlapsAndWorstCaptures) {
  // The pooled mean (2/3 + 3/4 + 0) / 3 is not the mean of p's 1/3 and q's 1.0.
  const std::string expected =
      R"({"classes":[{"iou":0.6666666666666666,"name":"background"},)"
      R"({"iou":0.75,"name":"scratch"},{"iou":0.0,"name":"dent"},{"iou":null,"name":"rust"}],)"
      R"("covered":0.625,"mean_iou":0.47222222222222215,"pixel_accuracy":0.75,)"
      R"("worst":[{"capture":"p","mean_iou":0.3333333333333333},)"
      R"({"capture":"q","mean_iou":1.0},{"capture":"r","mean_iou":null}]})";
  EXPECT_EQ(
      json_text(result_json(score_segment({"scratch", "dent", "rust"}, segment_captures, 0.5))),
      expected);
}

TEST(ScoreSegment, CapturesWithoutCellsRankAsPerfect) {
  // r has no mean and sorts as 1.0: after the lower p, before nothing, and in scoring order
  // among perfect segment_captures.
  const std::vector<SegmentCapture> ordered{segment_captures[2], segment_captures[1],
                                            segment_captures[0]};
  const SegmentResult result = score_segment({"scratch", "dent", "rust"}, ordered, 0.5);
  EXPECT_EQ(result.worst[0].capture, "p");
  EXPECT_EQ(result.worst[1].capture, "r");
  EXPECT_EQ(result.worst[2].capture, "q");

  const std::string empty =
      R"({"classes":[{"iou":null,"name":"background"},{"iou":null,"name":"scratch"}],)"
      R"("covered":0.0,"mean_iou":null,"pixel_accuracy":0.0,)"
      R"("worst":[{"capture":"r","mean_iou":null}]})";
  EXPECT_EQ(json_text(result_json(score_segment({"scratch"}, {segment_captures[2]}, 0.5))), empty);
}

TEST(ClassIou, OneEntryPerName) {
  const std::vector<std::optional<double>> overlaps = class_iou(segment_captures[0].cells, 3);
  ASSERT_EQ(overlaps.size(), 3u);
  EXPECT_EQ(overlaps[0], 0.5);
  EXPECT_EQ(overlaps[1], 0.5);
  EXPECT_EQ(overlaps[2], 0.0);
  EXPECT_EQ(class_iou(segment_captures[0].cells, 5)[4], std::nullopt);
}

}  // namespace
}  // namespace velmor::gym
