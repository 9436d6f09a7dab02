// Scoring a segmenter: pooled class overlaps, shares of cells, per-capture mean overlaps.
#include "gym/eval/segment_scores.hpp"

#include <algorithm>

#include "gym/eval/result_fields.hpp"
#include "gym/eval/sweep.hpp"

namespace velmor::gym {
namespace {

// Cells holding each class in the truth, in the answer, and in both.
struct SegmentClassCounts {
  std::vector<std::uint64_t> truth;
  std::vector<std::uint64_t> answer;
  std::vector<std::uint64_t> both;

  explicit SegmentClassCounts(std::size_t name_count)
      : truth(name_count, 0), answer(name_count, 0), both(name_count, 0) {}

  void add(const CellAnswer& cell) {
    // Indices beyond the names belong to no class.
    const std::size_t count = truth.size();
    if (cell.truth < count) ++truth[cell.truth];
    if (cell.answer < count) ++answer[cell.answer];
    if (cell.truth == cell.answer && cell.truth < count) ++both[cell.truth];
  }

  std::vector<std::optional<double>> overlaps() const {
    std::vector<std::optional<double>> result(truth.size());
    for (std::size_t k = 0; k < truth.size(); ++k) {
      const std::uint64_t union_count = truth[k] + answer[k] - both[k];
      if (union_count > 0) {
        result[k] = static_cast<double>(both[k]) / static_cast<double>(union_count);
      }
    }
    return result;
  }
};

// The mean of the overlaps there are, summed in class order; none when there is none.
std::optional<double> mean_overlap(const std::vector<std::optional<double>>& overlaps) {
  double sum = 0;
  std::size_t count = 0;
  for (const std::optional<double>& overlap : overlaps) {
    if (!overlap) continue;
    sum += *overlap;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / static_cast<double>(count);
}

}  // namespace

std::vector<std::optional<double>> class_iou(const std::vector<CellAnswer>& cells,
                                             std::size_t name_count) {
  SegmentClassCounts counts(name_count);
  for (const CellAnswer& cell : cells) counts.add(cell);
  return counts.overlaps();
}

SegmentResult score_segment(const std::vector<std::string>& classes,
                            const std::vector<SegmentCapture>& captures, double threshold) {
  std::vector<std::string> names{"background"};
  names.insert(names.end(), classes.begin(), classes.end());

  SegmentResult result;
  SegmentClassCounts pooled(names.size());
  std::uint64_t cells = 0;
  std::uint64_t right = 0;
  std::uint64_t covered = 0;
  for (const SegmentCapture& capture : captures) {
    for (const CellAnswer& cell : capture.cells) {
      ++cells;
      right += cell.answer == cell.truth ? 1 : 0;
      covered += cell.score >= threshold ? 1 : 0;
      pooled.add(cell);
    }
    result.worst.push_back({.capture = capture.capture,
                            .mean_iou = mean_overlap(class_iou(capture.cells, names.size()))});
  }
  const double divisor = static_cast<double>(std::max<std::uint64_t>(cells, 1));
  result.pixel_accuracy = static_cast<double>(right) / divisor;
  result.covered = static_cast<double>(covered) / divisor;

  const std::vector<std::optional<double>> overlaps = pooled.overlaps();
  result.mean_iou = mean_overlap(overlaps);
  for (std::size_t k = 0; k < names.size(); ++k) {
    result.classes.push_back({.name = names[k], .iou = overlaps[k]});
  }
  // A capture without a mean ranks as a perfect one.
  sort_lowest_first(result.worst,
                    [](const SegmentWorstRow& row) { return row.mean_iou.value_or(1.0); });
  return result;
}

nlohmann::json result_json(const SegmentResult& result) {
  nlohmann::json classes = nlohmann::json::array();
  for (const SegmentClassRow& row : result.classes) {
    classes.push_back({{"iou", optional_json(row.iou)}, {"name", row.name}});
  }
  nlohmann::json worst = nlohmann::json::array();
  for (const SegmentWorstRow& row : result.worst) {
    worst.push_back({{"capture", row.capture}, {"mean_iou", optional_json(row.mean_iou)}});
  }
  return {{"classes", std::move(classes)},
          {"covered", result.covered},
          {"mean_iou", optional_json(result.mean_iou)},
          {"pixel_accuracy", result.pixel_accuracy},
          {"worst", std::move(worst)}};
}

}  // namespace velmor::gym
