// Scoring a classifier on held-out captures: which captures it answered right, wrong or not at
// all at the run's threshold, a confusion table, a sweep of thresholds and the list of misses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmor::gym {

// One scored capture: its id, the index of its labelled class in the class list (none when the
// label names no class of the list) and the model's score of each class, in class-list order.
struct ClassifyCapture {
  std::string capture;
  std::optional<std::size_t> truth;
  std::vector<double> scores;
};

struct ClassifySweepRow {
  double threshold = 0;  // the shown threshold, rounded to two places
  std::uint64_t right = 0;
  std::uint64_t wrong = 0;
  std::uint64_t unanswered = 0;
};

struct ClassifyEachRow {
  std::string capture;
  std::optional<std::string> truth;
  std::string best;  // the class of the highest score, answered or not
  double score = 0;  // the highest score; minus infinity when the capture has none
};

struct ClassifyMiss {
  std::string capture;
  std::optional<std::string> truth;
  std::optional<std::string> answer;  // none when the highest score is below the threshold
  std::string best;
  double score = 0;
};

struct ClassifyResult {
  std::vector<std::string> classes;
  // One row per class (the truth); a column per class (the answer) and a last one for no answer.
  std::vector<std::vector<std::uint64_t>> confusion;
  std::vector<ClassifyEachRow> each;
  std::vector<ClassifyMiss> misses;  // wrong or unanswered, highest score first
  std::uint64_t right = 0;
  std::vector<ClassifySweepRow> sweep;  // thresholds 0.5 to 0.95
  std::uint64_t unanswered = 0;
  std::uint64_t wrong = 0;
};

// Scores `captures` (in scoring order) against the class list at `threshold`. A capture's answer
// is the first of its highest scores among the first `classes.size()` scores (a score that is not
// a number is never taken); it is answered when that score is at least the threshold.
ClassifyResult score_classify(const std::vector<std::string>& classes,
                              const std::vector<ClassifyCapture>& captures, double threshold);

// The result as the `result` object of eval.json: minus infinity and NaN as null.
nlohmann::json result_json(const ClassifyResult& result);

}  // namespace velmor::gym
