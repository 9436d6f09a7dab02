#include "gym/eval/eval_records.hpp"

#include <algorithm>
#include <cmath>

namespace velmor::gym {

std::optional<std::string> label_class_text(const toml::Table* label) {
  if (label == nullptr) return std::nullopt;
  const toml::Value* value = label->find("class");
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_string();
}

std::optional<std::size_t> classify_truth(const GymProject& project, const toml::Table* label) {
  const std::optional<std::string> name = label_class_text(label);
  if (!name) return std::nullopt;
  return project.class_index(*name);
}

bool anomaly_label_good(const toml::Table* label) {
  return label_class_text(label) == "good";
}

double anomaly_answer_score(const std::vector<double>& values) {
  double largest = 0;
  for (const double value : values) {
    if (!std::isnan(value) && value > largest) largest = value;
  }
  return largest;
}

std::vector<CellAnswer> segment_cells(const nodes::CellLabels& answer,
                                      const std::vector<std::uint8_t>& truth) {
  std::vector<CellAnswer> cells;
  const std::size_t count = std::min(answer.cells.size(), truth.size());
  cells.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (truth[i] == 255) continue;
    cells.push_back(CellAnswer{answer.cells[i].class_index, truth[i], answer.cells[i].score});
  }
  return cells;
}

std::vector<DrawnBox> drawn_boxes(const std::vector<nlohmann::json>& objects,
                                  const std::vector<std::size_t>& class_map) {
  std::vector<DrawnBox> drawn;
  for (const nlohmann::json& object : objects) {
    if (!object.is_object()) continue;
    const auto cls = object.find("class");
    if (cls == object.end() || !cls->is_number_integer()) continue;
    if (cls->is_number_unsigned() ? false : cls->get<std::int64_t>() < 0) continue;
    const auto index = cls->get<std::uint64_t>();
    if (index >= class_map.size()) continue;
    const auto box = object.find("box");
    if (box == object.end() || !box->is_array()) continue;
    std::vector<double> corners;
    for (const nlohmann::json& entry : *box) {
      if (entry.is_number()) corners.push_back(entry.get<double>());
    }
    if (corners.size() != 4) continue;
    drawn.push_back(
        DrawnBox{class_map[index], BoxCorners{corners[0], corners[1], corners[2], corners[3]}});
  }
  return drawn;
}

std::vector<FoundBox> found_boxes(const std::vector<nodes::Detection>& detections) {
  std::vector<FoundBox> found;
  found.reserve(detections.size());
  for (const nodes::Detection& d : detections) {
    found.push_back(FoundBox{d.class_index, d.score, BoxCorners{d.x0, d.y0, d.x1, d.y1}});
  }
  return found;
}

}  // namespace velmor::gym
