// Scoring a detector: totals, class rows, the count table, the sweep and the worst captures.
#include "gym/eval/detect_scores.hpp"

#include <algorithm>
#include <cmath>

#include "gym/eval/box_matching.hpp"
#include "gym/eval/result_fields.hpp"
#include "gym/eval/sweep.hpp"

namespace velmor::gym {
namespace {

constexpr int first_sweep_row = 10;
constexpr int last_sweep_row = 19;

}  // namespace

std::vector<ClassTally> match_boxes(const DetectCapture& capture, double threshold,
                                    std::uint64_t class_count) {
  std::vector<ClassTally> tallies(class_count);
  PreparedCapture prepared;
  prepared.prepare(capture, threshold, class_count);
  prepared.match(threshold, &tallies);
  return tallies;
}

DetectResult score_detect(const std::vector<std::string>& classes,
                          const std::vector<DetectCapture>& captures, double threshold) {
  DetectResult result;
  const std::uint64_t class_count = classes.size();
  std::vector<ClassTally> per_class(class_count);
  result.counts.assign(4, std::vector<std::uint64_t>(4, 0));
  for (int i = first_sweep_row; i <= last_sweep_row; ++i) {
    result.sweep.push_back({.threshold = sweep_label(sweep_threshold(i))});
  }

  // Every threshold met here is at least the lowest one, so one preparation serves them all.
  const double lowest = std::fmin(threshold, sweep_threshold(first_sweep_row));
  PreparedCapture prepared;
  for (const DetectCapture& capture : captures) {
    prepared.prepare(capture, lowest, class_count);
    const CaptureMatch at_threshold = prepared.match(threshold, &per_class);
    const std::uint64_t drawn = capture.drawn.size();
    ++result.counts[std::min<std::uint64_t>(drawn, 3)]
                   [std::min<std::uint64_t>(at_threshold.found, 3)];
    if (at_threshold.found == drawn) ++result.right_count;
    if (at_threshold.total.wrong + at_threshold.total.missed > 0) {
      result.worst.push_back({.capture = capture.capture,
                              .drawn = drawn,
                              .found = at_threshold.found,
                              .wrong = at_threshold.total.wrong,
                              .missed = at_threshold.total.missed});
    }
    for (int i = first_sweep_row; i <= last_sweep_row; ++i) {
      const ClassTally swept = prepared.match(sweep_threshold(i), nullptr).total;
      DetectSweepRow& row = result.sweep[i - first_sweep_row];
      row.right += swept.right;
      row.wrong += swept.wrong;
      row.missed += swept.missed;
    }
  }

  for (std::size_t k = 0; k < class_count; ++k) {
    const ClassTally& tally = per_class[k];
    result.right += tally.right;
    result.wrong += tally.wrong;
    result.missed += tally.missed;
    result.classes.push_back({.name = classes[k],
                              .drawn = tally.right + tally.missed,
                              .found = tally.right + tally.wrong,
                              .precision = share_of(tally.right, tally.right + tally.wrong),
                              .recall = share_of(tally.right, tally.right + tally.missed)});
  }
  result.precision = share_of(result.right, result.right + result.wrong);
  result.recall = share_of(result.right, result.right + result.missed);
  std::stable_sort(result.worst.begin(), result.worst.end(),
                   [](const DetectWorstRow& a, const DetectWorstRow& b) {
                     return a.wrong + a.missed > b.wrong + b.missed;
                   });
  return result;
}

nlohmann::json result_json(const DetectResult& result) {
  nlohmann::json classes = nlohmann::json::array();
  for (const DetectClassRow& row : result.classes) {
    classes.push_back({{"drawn", row.drawn},
                       {"found", row.found},
                       {"name", row.name},
                       {"precision", optional_json(row.precision)},
                       {"recall", optional_json(row.recall)}});
  }
  nlohmann::json sweep = nlohmann::json::array();
  for (const DetectSweepRow& row : result.sweep) {
    sweep.push_back({{"missed", row.missed},
                     {"right", row.right},
                     {"threshold", row.threshold},
                     {"wrong", row.wrong}});
  }
  nlohmann::json worst = nlohmann::json::array();
  for (const DetectWorstRow& row : result.worst) {
    worst.push_back({{"capture", row.capture},
                     {"drawn", row.drawn},
                     {"found", row.found},
                     {"missed", row.missed},
                     {"wrong", row.wrong}});
  }
  return {{"classes", std::move(classes)},
          {"counts", result.counts},
          {"missed", result.missed},
          {"precision", optional_json(result.precision)},
          {"recall", optional_json(result.recall)},
          {"right", result.right},
          {"right_count", result.right_count},
          {"sweep", std::move(sweep)},
          {"worst", std::move(worst)},
          {"wrong", result.wrong}};
}

}  // namespace velmor::gym
