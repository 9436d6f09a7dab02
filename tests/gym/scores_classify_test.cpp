// Scoring a classifier: verdicts at the threshold, the confusion table, the sweep and the misses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/json_write.hpp"
#include "gym/eval/classify_scores.hpp"

namespace velmor::gym {
namespace {

constexpr double no_number = std::numeric_limits<double>::quiet_NaN();

std::string classify_text(const ClassifyResult& result) {
  return json_text(result_json(result));
}

std::vector<std::string> miss_ids(const std::vector<ClassifyMiss>& misses) {
  std::vector<std::string> ids;
  for (const ClassifyMiss& miss : misses) ids.push_back(miss.capture);
  return ids;
}

TEST(ScoreClassify, SixCapturesAtPointSix) {
  const std::vector<ClassifyCapture> captures{
      {"c1", 0, {0.9, 0.1}},
      {"c2", 0, {0.6, 0.4}},        // exactly at the threshold: answered, but not in the 0.6 row
      {"c3", 1, {0.59, 0.41}},      // just below: no answer
      {"c4", 1, {0.5, 0.5}},        // a tie goes to the first class
      {"c5", 0, {no_number, 0.7}},  // a NaN is never the answer
      {"c6", std::nullopt, {0.2, 0.8}},  // its label names no listed class
  };
  const std::string expected =
      R"({"classes":["ok","scratch"],"confusion":[[2,1,0],[0,0,2]],)"
      R"("each":[{"best":"ok","capture":"c1","score":0.9,"truth":"ok"},)"
      R"({"best":"ok","capture":"c2","score":0.6,"truth":"ok"},)"
      R"({"best":"ok","capture":"c3","score":0.59,"truth":"scratch"},)"
      R"({"best":"ok","capture":"c4","score":0.5,"truth":"scratch"},)"
      R"({"best":"scratch","capture":"c5","score":0.7,"truth":"ok"},)"
      R"({"best":"scratch","capture":"c6","score":0.8,"truth":null}],)"
      R"("misses":[{"answer":"scratch","best":"scratch","capture":"c6","score":0.8,"truth":null},)"
      R"({"answer":"scratch","best":"scratch","capture":"c5","score":0.7,"truth":"ok"},)"
      R"({"answer":null,"best":"ok","capture":"c3","score":0.59,"truth":"scratch"},)"
      R"({"answer":null,"best":"ok","capture":"c4","score":0.5,"truth":"scratch"}],)"
      R"("right":2,"sweep":[)"
      R"({"right":2,"threshold":0.5,"unanswered":0,"wrong":4},)"
      R"({"right":2,"threshold":0.55,"unanswered":1,"wrong":3},)"
      R"({"right":1,"threshold":0.6,"unanswered":3,"wrong":2},)"
      R"({"right":1,"threshold":0.65,"unanswered":3,"wrong":2},)"
      R"({"right":1,"threshold":0.7,"unanswered":4,"wrong":1},)"
      R"({"right":1,"threshold":0.75,"unanswered":4,"wrong":1},)"
      R"({"right":1,"threshold":0.8,"unanswered":4,"wrong":1},)"
      R"({"right":1,"threshold":0.85,"unanswered":5,"wrong":0},)"
      R"({"right":1,"threshold":0.9,"unanswered":5,"wrong":0},)"
      R"({"right":0,"threshold":0.95,"unanswered":6,"wrong":0}],)"
      R"("unanswered":2,"wrong":2})";
  EXPECT_EQ(classify_text(score_classify({"ok", "scratch"}, captures, 0.6)), expected);
}

TEST(ScoreClassify, MissesMostConfidentFirstAndStable) {
  const std::vector<ClassifyCapture> captures{
      {"unanswered-0.4", 0, {0.4, 0.1}},
      {"wrong-0.97", 0, {0.03, 0.97}},
      {"wrong-0.8-first", 1, {0.8, 0.2}},
      {"wrong-0.8-second", 0, {0.2, 0.8}},
      {"no-scores", 0, {}},
      // A score past the class list is not an answer: only the listed classes count.
      {"extra-score", 1, {0.1, 0.2, 0.99}},
      {"right", 0, {0.9, 0.1}},
  };
  const ClassifyResult result = score_classify({"a", "b"}, captures, 0.5);
  EXPECT_EQ(miss_ids(result.misses),
            (std::vector<std::string>{"wrong-0.97", "wrong-0.8-first", "wrong-0.8-second",
                                      "unanswered-0.4", "extra-score", "no-scores"}));
  EXPECT_EQ(json_text(result_json(result)["misses"][5]),
            R"({"answer":null,"best":"a","capture":"no-scores","score":null,"truth":"a"})");
  EXPECT_EQ(json_text(result_json(result)["misses"][4]),
            R"({"answer":null,"best":"b","capture":"extra-score","score":0.2,"truth":"b"})");
  EXPECT_EQ(result.confusion, (std::vector<std::vector<std::uint64_t>>{{1, 2, 2}, {1, 0, 1}}));
}

TEST(ScoreClassify, NoCapturesStillHasTheTableAndTenSweepRows) {
  const ClassifyResult result = score_classify({"a", "b", "c"}, {}, 0.5);
  EXPECT_EQ(result.confusion, std::vector<std::vector<std::uint64_t>>(3, {0, 0, 0, 0}));
  ASSERT_EQ(result.sweep.size(), 10u);
  for (const ClassifySweepRow& row : result.sweep) {
    EXPECT_EQ(row.right + row.wrong + row.unanswered, 0u);
  }
  EXPECT_TRUE(result.each.empty());
  EXPECT_TRUE(result.misses.empty());
}

TEST(ScoreClassify, EmptyClassListLeavesEveryCaptureUnanswered) {
  const ClassifyResult result = score_classify({}, {{"c", std::nullopt, {0.9}}}, 0.5);
  EXPECT_EQ(result.unanswered, 1u);
  EXPECT_TRUE(result.confusion.empty());
  EXPECT_EQ(json_text(result_json(result)["each"]),
            R"([{"best":"","capture":"c","score":null,"truth":null}])");
}

}  // namespace
}  // namespace velmor::gym
