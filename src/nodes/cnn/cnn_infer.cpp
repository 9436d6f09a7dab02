/*
 * Runs a network over a region of a picture and turns its raw outputs into class scores, cell
 * labels, an anomaly map or boxes. cnn_infer is the shared path: it crops the region, scales the
 * bytes to floats, runs the model's plan and copies the outputs out. cnn_predict chooses the
 * decoding by the model's task and hands detection to cnn_detect, which filters the raw boxes
 * through cnn_decode_outputs. Nothing is kept between calls.
 */
#include "nodes/cnn/cnn_infer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace velmor::nodes {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The low and high edge of one axis; a value that is not a number gives way to the other.
std::pair<double, double> edges(double a, double b) {
  // When both values are NaN the pair stays NaN, and the area test in cnn_decode_outputs drops the
  // box.
  if (std::isnan(a)) return {b, b};
  if (std::isnan(b)) return {a, a};
  return {std::min(a, b), std::max(a, b)};
}

double area(const Detection& d) {
  return std::max(0.0, d.x1 - d.x0) * std::max(0.0, d.y1 - d.y0);
}

double iou(const Detection& a, const Detection& b) {
  const double inter = std::max(0.0, std::min(a.x1, b.x1) - std::max(a.x0, b.x0)) *
                       std::max(0.0, std::min(a.y1, b.y1) - std::max(a.y0, b.y0));
  const double uni = area(a) + area(b) - inter;
  // Boxes without area have no union, and this avoids 0/0. For two boxes with y from 0 to 10 and x
  // from 0 to 10 and 5 to 15, inter is 50, uni is 100 + 100 - 50 = 150 and the answer is 1/3.
  if (!(uni > 0)) return 0;
  return inter / uni;
}

}  // namespace

// Maps a double to an integer with a total order, so a sort by it stays valid even for NaN. The
// bit patterns of negative doubles grow as their values fall, so all their bits but the sign are
// flipped: -0.0 becomes -1, just below +0.0 at 0.
std::int64_t total_order_key(double v) {
  const auto bits = std::bit_cast<std::int64_t>(v);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

float cnn_input_value(std::uint8_t v, double scale, double offset) {
  // The offset is added before scaling: v 200, offset -100 and scale 0.01 give 1.0.
  return static_cast<float>((static_cast<double>(v) + offset) * scale);
}

Result<NetworkOutputs> cnn_infer(const Frame& picture, const Region& region, const CnnModel& model,
                                 double scale, double offset) {
  VELMOR_TRY_ASSIGN(NetworkCrop crop, cnn_crop_to_tensor(picture, region, model.input_size,
                                                         model.bands, model.shrink));
  std::vector<float> floats;
  floats.reserve(crop.values.size());
  for (std::uint8_t v : crop.values) floats.push_back(cnn_input_value(v, scale, offset));
  // The crop holds its values band after band, each row by row, which is the order of this shape,
  // so the floats go in without reordering.
  Result<nn::Tensor> tensor = nn::make_f32_tensor(
      {1, static_cast<std::int64_t>(crop.bands), static_cast<std::int64_t>(crop.rows),
       static_cast<std::int64_t>(crop.cols)},
      std::move(floats));
  if (!tensor.ok()) return Error("the crop is not the network's shape: " + tensor.error().text());
  if (!model.plan) return Error("the network refused the frame");
  Result<std::vector<nn::Tensor>> run = model.plan->run(tensor.value());
  if (!run.ok()) return Error("the network refused the frame");
  NetworkOutputs outputs;
  outputs.rows = crop.rows;
  outputs.cols = crop.cols;
  for (const nn::Tensor& t : run.value()) {
    if (t.type() != nn::ElementType::Float32) return Error("the network's output is not float32");
    outputs.outputs.emplace_back(t.floats().begin(), t.floats().end());
  }
  return outputs;
}

std::vector<Detection> cnn_decode_outputs(std::span<const double> boxes,
                                          std::span<const double> scores, std::uint64_t class_count,
                                          std::uint64_t cols, std::uint64_t rows, double threshold,
                                          double overlap) {
  // Only anchors complete in both lists are decoded: 10 scores over 3 classes and 16 box values
  // give min(3, 4) = 3. The inner max avoids a division by zero when there are no classes.
  const std::uint64_t m = std::min<std::uint64_t>(
      scores.size() / std::max<std::uint64_t>(class_count, 1), boxes.size() / 4);
  std::vector<Detection> candidates;
  for (std::uint64_t a = 0; a < m; ++a) {
    double best = -kInf;
    std::uint64_t best_class = 0;
    for (std::uint64_t k = 0; k < class_count; ++k) {
      const double s = scores[a * class_count + k];
      // Strictly greater keeps the lowest class on a tie and lets no NaN win.
      if (s > best) {
        best = s;
        best_class = k;
      }
    }
    if (!std::isfinite(best) || !(best >= threshold)) continue;
    auto [x_low, x_high] = edges(boxes[4 * a], boxes[4 * a + 2]);
    auto [y_low, y_high] = edges(boxes[4 * a + 1], boxes[4 * a + 3]);
    const double w = static_cast<double>(cols);
    const double h = static_cast<double>(rows);
    // Clamping precedes the area test so that a box wholly outside the crop collapses and is
    // dropped: with cols 100, x from 120 to 150 becomes 100 to 100.
    x_low = std::clamp(x_low, 0.0, w);
    x_high = std::clamp(x_high, 0.0, w);
    y_low = std::clamp(y_low, 0.0, h);
    y_high = std::clamp(y_high, 0.0, h);
    if (!((x_high - x_low) * (y_high - y_low) > 0)) continue;
    candidates.push_back(Detection{best_class, best, x_low, y_low, x_high, y_high});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Detection& a, const Detection& b) {
                     return total_order_key(a.score) > total_order_key(b.score);
                   });
  std::vector<Detection> kept;
  // Greedy suppression that relies on the descending sort: a box is compared only with stronger
  // boxes already kept, so a suppressed box suppresses nothing. An overlap exactly at the limit is
  // kept.
  for (const Detection& d : candidates) {
    const bool suppressed = std::any_of(kept.begin(), kept.end(), [&](const Detection& k) {
      return k.class_index == d.class_index && iou(k, d) > overlap;
    });
    if (!suppressed) kept.push_back(d);
  }
  return kept;
}

std::vector<CellLabel> best_class_per_cell(std::span<const double> map, std::uint64_t class_count,
                                           std::uint64_t cells) {
  // A cell whose scores are all NaN or -infinity keeps class 0 with score -infinity. The map must
  // hold class_count * cells values, since nothing here checks it; cnn_predict does so first.
  std::vector<CellLabel> labels(cells, CellLabel{0, -kInf});
  for (std::uint64_t k = 0; k < class_count; ++k) {
    const double* row = map.data() + k * cells;
    for (std::uint64_t p = 0; p < cells; ++p) {
      if (row[p] > labels[p].score) labels[p] = CellLabel{static_cast<std::uint16_t>(k), row[p]};
    }
  }
  return labels;
}

Result<Prediction> cnn_predict(const CnnModel& model, const Frame& picture, const Region& region,
                               double scale, double offset) {
  if (model.task == CnnTask::detect) {
    VELMOR_TRY_ASSIGN(std::vector<Detection> found,
                      cnn_detect(model, picture, region, scale, offset, 0.6, 0.5));
    return Prediction(Detections{std::move(found)});
  }
  VELMOR_TRY_ASSIGN(NetworkOutputs out, cnn_infer(picture, region, model, scale, offset));
  std::vector<double>& first = out.outputs.at(0);
  if (model.task == CnnTask::classify) return Prediction(ClassScores{std::move(first)});
  const auto [rows, cols] = model.output_size.value_or(std::make_pair(out.rows, out.cols));
  const std::uint64_t cells = cnn_times(rows, cols);
  if (model.task == CnnTask::segment) {
    // cnn_times saturates instead of wrapping, so an absurd size fails the check below rather than
    // passing as a small number. 21 classes over 64x64 cells need 86016 values.
    const std::uint64_t need = cnn_times(model.class_count, cells);
    if (first.size() < need) {
      return Error("the network's map holds " + std::to_string(first.size()) + " values, and " +
                   std::to_string(model.class_count) + " classes over " + std::to_string(cols) +
                   "x" + std::to_string(rows) + " cells need " + std::to_string(need));
    }
    return Prediction(CellLabels{cols, rows, best_class_per_cell(first, model.class_count, cells)});
  }
  return Prediction(AnomalyMap{cols, rows, std::move(first)});
}

Result<std::vector<Detection>> cnn_detect(const CnnModel& model, const Frame& picture,
                                          const Region& region, double scale, double offset,
                                          double threshold, double overlap) {
  VELMOR_TRY_ASSIGN(NetworkOutputs out, cnn_infer(picture, region, model, scale, offset));
  if (out.outputs.size() < 2 || model.task != CnnTask::detect) {
    return Error("this network is not a detector");
  }
  // Output 0 is boxes and output 1 scores, the order settle_detector demands. Boxes come back in
  // cells of the crop, not in picture coordinates.
  return cnn_decode_outputs(out.outputs[0], out.outputs[1], model.class_count, out.cols, out.rows,
                            threshold, overlap);
}

}  // namespace velmor::nodes
