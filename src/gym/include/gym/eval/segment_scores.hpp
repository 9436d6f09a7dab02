// Scoring a segmenter on held-out captures: the share of labelled cells answered right and
// answered confidently, the overlap (IoU) of every class, and the captures by their mean overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmor::gym {

// One labelled cell: the class the model answered with its score, and the label's class.
// Class 0 is the background; class i from 1 on is the i-th class of the project.
struct CellAnswer {
  std::uint16_t answer = 0;
  std::uint8_t truth = 0;
  double score = 0;
};

struct SegmentCapture {
  std::string capture;
  std::vector<CellAnswer> cells;
};

struct SegmentClassRow {
  std::string name;
  std::optional<double> iou;  // none when neither the label nor the answers hold the class
};

struct SegmentWorstRow {
  std::string capture;
  std::optional<double> mean_iou;  // none for a capture without labelled cells
};

struct SegmentResult {
  std::vector<SegmentClassRow> classes;  // "background" first
  double covered = 0;
  std::optional<double> mean_iou;
  double pixel_accuracy = 0;
  std::vector<SegmentWorstRow> worst;  // every capture, lowest mean overlap first
};

// The overlap of each class index from 0 to `name_count` − 1 over `cells`: cells holding it in
// both truth and answer over cells holding it in either; none when no cell holds it.
std::vector<std::optional<double>> class_iou(const std::vector<CellAnswer>& cells,
                                             std::size_t name_count);

// Scores `captures` (in scoring order) for the project's classes (background not included) at
// `threshold`. The class overlaps pool the cells of every capture.
SegmentResult score_segment(const std::vector<std::string>& classes,
                            const std::vector<SegmentCapture>& captures, double threshold);

nlohmann::json result_json(const SegmentResult& result);

}  // namespace velmor::gym
