// Scoring an anomaly model: rejection at the threshold, shares, the sweep and the misses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/json_write.hpp"
#include "gym/eval/anomaly_scores.hpp"

namespace velmor::gym {
namespace {

constexpr double nan_score = std::numeric_limits<double>::quiet_NaN();
const double below_half = std::nextafter(0.5, 0.0);

TEST(ScoreAnomaly, CapturesAroundTheThreshold) {
  const std::vector<AnomalyCapture> captures{
      {"a-good-at", 0.5, true},     // rejected: a false reject and a miss
      {"b-defect-at", 0.5, false},  // caught
      {"c-good-below", below_half, true},
      {"d-defect-below", below_half, false},     // let through: a miss
      {"e-defect-nan_score", nan_score, false},  // never rejected; its distance sorts first
      {"f-good-high", 0.9, true},
      {"g-defect-quarter", 0.25, false},  // 0.25 from the threshold, like the next one
      {"h-good-quarter", 0.75, true},
      {"i-good-six", 0.6, true},  // not rejected in the row labelled 0.6
  };
  const std::string expected =
      R"({"caught":0.25,"caught_count":1,"defects":4,"each":[)"
      R"({"capture":"a-good-at","score":0.5,"truth":"good"},)"
      R"({"capture":"b-defect-at","score":0.5,"truth":"defect"},)"
      R"({"capture":"c-good-below","score":0.49999999999999994,"truth":"good"},)"
      R"({"capture":"d-defect-below","score":0.49999999999999994,"truth":"defect"},)"
      R"({"capture":"e-defect-nan_score","score":null,"truth":"defect"},)"
      R"({"capture":"f-good-high","score":0.9,"truth":"good"},)"
      R"({"capture":"g-defect-quarter","score":0.25,"truth":"defect"},)"
      R"({"capture":"h-good-quarter","score":0.75,"truth":"good"},)"
      R"({"capture":"i-good-six","score":0.6,"truth":"good"}],)"
      R"("false_rejects":0.8,"good":5,"misses":[)"
      R"({"capture":"e-defect-nan_score","score":null,"truth":"defect"},)"
      R"({"capture":"f-good-high","score":0.9,"truth":"good"},)"
      R"({"capture":"g-defect-quarter","score":0.25,"truth":"defect"},)"
      R"({"capture":"h-good-quarter","score":0.75,"truth":"good"},)"
      R"({"capture":"i-good-six","score":0.6,"truth":"good"},)"
      R"({"capture":"d-defect-below","score":0.49999999999999994,"truth":"defect"},)"
      R"({"capture":"a-good-at","score":0.5,"truth":"good"}],)"
      R"("rejected":4,"sweep":[)"
      R"({"caught":2,"defects":4,"false_rejects":5,"good":5,"threshold":0.4},)"
      R"({"caught":2,"defects":4,"false_rejects":5,"good":5,"threshold":0.45},)"
      R"({"caught":1,"defects":4,"false_rejects":4,"good":5,"threshold":0.5},)"
      R"({"caught":0,"defects":4,"false_rejects":3,"good":5,"threshold":0.55},)"
      R"({"caught":0,"defects":4,"false_rejects":2,"good":5,"threshold":0.6},)"
      R"({"caught":0,"defects":4,"false_rejects":2,"good":5,"threshold":0.65},)"
      R"({"caught":0,"defects":4,"false_rejects":2,"good":5,"threshold":0.7},)"
      R"({"caught":0,"defects":4,"false_rejects":2,"good":5,"threshold":0.75},)"
      R"({"caught":0,"defects":4,"false_rejects":1,"good":5,"threshold":0.8},)"
      R"({"caught":0,"defects":4,"false_rejects":1,"good":5,"threshold":0.85},)"
      R"({"caught":0,"defects":4,"false_rejects":1,"good":5,"threshold":0.9},)"
      R"({"caught":0,"defects":4,"false_rejects":0,"good":5,"threshold":0.95}]})";
  EXPECT_EQ(json_text(result_json(score_anomaly(captures, 0.5))), expected);
}

TEST(ScoreAnomaly, SharesWithoutADenominatorAreNull) {
  struct Case {
    std::vector<AnomalyCapture> captures;
    const char* shares;
  };
  const Case cases[] = {
      {{}, R"({"caught":null,"false_rejects":null})"},
      {{{"g", 0.7, true}, {"h", 0.1, true}}, R"({"caught":null,"false_rejects":0.5})"},
      {{{"d", 0.7, false}}, R"({"caught":1.0,"false_rejects":null})"},
  };
  for (const Case& c : cases) {
    const nlohmann::json result = result_json(score_anomaly(c.captures, 0.5));
    const nlohmann::json shares{{"caught", result["caught"]},
                                {"false_rejects", result["false_rejects"]}};
    EXPECT_EQ(json_text(shares), c.shares);
    ASSERT_EQ(result["sweep"].size(), 12u);
    EXPECT_EQ(result["sweep"][11]["good"], result["good"]);
    EXPECT_EQ(result["sweep"][0]["defects"], result["defects"]);
  }
}

}  // namespace
}  // namespace velmor::gym
