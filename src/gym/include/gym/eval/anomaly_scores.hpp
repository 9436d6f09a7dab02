// Scoring an anomaly model on held-out captures: defects caught and good parts rejected at the
// run's threshold, a sweep of thresholds, every capture's score and the captures it got wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmor::gym {

// One scored capture: its anomaly score and whether its label says good (else defect).
struct AnomalyCapture {
  std::string capture;
  double score = 0;
  bool good = false;
};

struct AnomalySweepRow {
  double threshold = 0;             // the shown threshold, rounded to two places
  std::uint64_t false_rejects = 0;  // good captures rejected
  std::uint64_t good = 0;
  std::uint64_t caught = 0;  // defects rejected
  std::uint64_t defects = 0;
};

struct AnomalyRow {
  std::string capture;
  double score = 0;
  bool good = false;  // written as the truth "good" or "defect"
};

struct AnomalyResult {
  std::optional<double> caught;  // share of defects rejected; none without defects
  std::uint64_t caught_count = 0;
  std::uint64_t defects = 0;
  std::vector<AnomalyRow> each;
  std::optional<double> false_rejects;  // share of good captures rejected; none without any
  std::uint64_t good = 0;
  std::vector<AnomalyRow> misses;      // furthest from the threshold first
  std::uint64_t rejected = 0;          // good captures rejected
  std::vector<AnomalySweepRow> sweep;  // thresholds 0.4 to 0.95
};

// Scores `captures` (in scoring order) at `threshold`: a capture is rejected when its score is at
// least the threshold (a NaN score never is).
AnomalyResult score_anomaly(const std::vector<AnomalyCapture>& captures, double threshold);

// The result as the `result` object of eval.json: scores and shares that are not finite as null.
nlohmann::json result_json(const AnomalyResult& result);

}  // namespace velmor::gym
