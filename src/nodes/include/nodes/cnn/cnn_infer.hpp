// A loaded network run on a region, and its answers decoded: the crop scaled into a float
// tensor, the plan run, every output read as reals, a detector's boxes picked, clamped, ordered
// and thinned, and a segmenter's best class per cell.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "nodes/cnn/cnn_crop.hpp"
#include "nodes/cnn/cnn_model.hpp"

namespace velmor::nodes {

struct NetworkOutputs {
  std::vector<std::vector<double>> outputs;  // per output, its elements in row-major order
  std::uint64_t rows = 0;                    // the crop's grid: the network's input in cells
  std::uint64_t cols = 0;
};

// One decoded box, in network input cells: 0 <= x0 <= x1 <= cols, 0 <= y0 <= y1 <= rows.
struct Detection {
  std::uint64_t class_index = 0;
  double score = 0;
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;

  friend bool operator==(const Detection&, const Detection&) = default;
};

struct CellLabel {
  std::uint16_t class_index = 0;
  double score = 0;
};

struct ClassScores {
  std::vector<double> scores;
};
struct CellLabels {
  std::uint64_t cols = 0;
  std::uint64_t rows = 0;
  std::vector<CellLabel> cells;
};
struct Detections {
  std::vector<Detection> detections;
};
struct AnomalyMap {
  std::uint64_t cols = 0;
  std::uint64_t rows = 0;
  std::vector<double> scores;
};
using Prediction = std::variant<ClassScores, CellLabels, Detections, AnomalyMap>;

// The byte a network sees, as the nearest float to (v + offset) x scale worked out in doubles.
float cnn_input_value(std::uint8_t v, double scale, double offset);

// Crops the region at the model's input size, bands and shrink, and runs the plan on it. Every
// refusal is a sentence (the crop's own, or why the network gave no answer).
Result<NetworkOutputs> cnn_infer(const Frame& picture, const Region& region, const CnnModel& model,
                                 double scale, double offset);

// A detector's boxes above `threshold`, clamped to the input grid, surest first, with boxes of
// one class overlapping a surer one by more than `overlap` taken out.
std::vector<Detection> cnn_decode_outputs(std::span<const double> boxes,
                                          std::span<const double> scores, std::uint64_t class_count,
                                          std::uint64_t cols, std::uint64_t rows, double threshold,
                                          double overlap);

// The best class of each of `cells` cells of a class-major map; the map must hold
// class_count x cells values.
std::vector<CellLabel> best_class_per_cell(std::span<const double> map, std::uint64_t class_count,
                                           std::uint64_t cells);

// The model's answer by its task (a detector at threshold 0.6 and overlap 0.5).
Result<Prediction> cnn_predict(const CnnModel& model, const Frame& picture, const Region& region,
                               double scale, double offset);

Result<std::vector<Detection>> cnn_detect(const CnnModel& model, const Frame& picture,
                                          const Region& region, double scale, double offset,
                                          double threshold, double overlap);

// A key that orders doubles as IEEE 754's totalOrder does (-NaN < -inf < ... < +inf < NaN).
std::int64_t total_order_key(double v);

}  // namespace velmor::nodes
