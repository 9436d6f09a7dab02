// Scoring an anomaly model: counts and shares at the threshold, the sweep and the misses.
#include "gym/eval/anomaly_scores.hpp"

#include <cmath>

#include "gym/eval/result_fields.hpp"
#include "gym/eval/sweep.hpp"

namespace velmor::gym {
namespace {

struct AnomalyCounts {
  std::uint64_t good = 0;
  std::uint64_t defects = 0;
  std::uint64_t rejected_good = 0;
  std::uint64_t caught = 0;
};

bool rejected_at(const AnomalyCapture& capture, double threshold) {
  return capture.score >= threshold;
}

AnomalyCounts anomaly_counts_at(const std::vector<AnomalyCapture>& captures, double threshold) {
  AnomalyCounts counts;
  for (const AnomalyCapture& capture : captures) {
    const bool rejected = rejected_at(capture, threshold);
    if (capture.good) {
      ++counts.good;
      counts.rejected_good += rejected ? 1 : 0;
    } else {
      ++counts.defects;
      counts.caught += rejected ? 1 : 0;
    }
  }
  return counts;
}

nlohmann::json anomaly_row_json(const AnomalyRow& row) {
  return {{"capture", row.capture}, {"score", row.score}, {"truth", row.good ? "good" : "defect"}};
}

}  // namespace

AnomalyResult score_anomaly(const std::vector<AnomalyCapture>& captures, double threshold) {
  AnomalyResult result;
  const AnomalyCounts counts = anomaly_counts_at(captures, threshold);
  result.good = counts.good;
  result.defects = counts.defects;
  result.rejected = counts.rejected_good;
  result.caught_count = counts.caught;
  result.false_rejects = share_of(counts.rejected_good, counts.good);
  result.caught = share_of(counts.caught, counts.defects);

  for (int i = 8; i <= 19; ++i) {
    const double t = sweep_threshold(i);
    const AnomalyCounts swept = anomaly_counts_at(captures, t);
    result.sweep.push_back({.threshold = sweep_label(t),
                            .false_rejects = swept.rejected_good,
                            .good = swept.good,
                            .caught = swept.caught,
                            .defects = swept.defects});
  }

  for (const AnomalyCapture& capture : captures) {
    const AnomalyRow row{.capture = capture.capture, .score = capture.score, .good = capture.good};
    result.each.push_back(row);
    // A good part rejected, or a defect let through.
    if (rejected_at(capture, threshold) == capture.good) result.misses.push_back(row);
  }
  // fabs clears the sign, so a NaN distance is the positive NaN that the total order puts above
  // every number.
  sort_highest_first(result.misses,
                     [&](const AnomalyRow& row) { return std::fabs(row.score - threshold); });
  return result;
}

nlohmann::json result_json(const AnomalyResult& result) {
  nlohmann::json each = nlohmann::json::array();
  for (const AnomalyRow& row : result.each) each.push_back(anomaly_row_json(row));
  nlohmann::json misses = nlohmann::json::array();
  for (const AnomalyRow& row : result.misses) misses.push_back(anomaly_row_json(row));
  nlohmann::json sweep = nlohmann::json::array();
  for (const AnomalySweepRow& row : result.sweep) {
    sweep.push_back({{"caught", row.caught},
                     {"defects", row.defects},
                     {"false_rejects", row.false_rejects},
                     {"good", row.good},
                     {"threshold", row.threshold}});
  }
  return {{"caught", optional_json(result.caught)},
          {"caught_count", result.caught_count},
          {"defects", result.defects},
          {"each", std::move(each)},
          {"false_rejects", optional_json(result.false_rejects)},
          {"good", result.good},
          {"misses", std::move(misses)},
          {"rejected", result.rejected},
          {"sweep", std::move(sweep)}};
}

}  // namespace velmor::gym
