// What a scorer is handed for one capture: the model's answer and the capture's label brought
// into the same terms (class indices of the run's project, cells or boxes of the network's input).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gym/eval/detect_scores.hpp"
#include "gym/eval/segment_scores.hpp"
#include "gym/gym_project.hpp"
#include "nodes/cnn/cnn_infer.hpp"
#include "toml/value.hpp"

namespace velmor::gym {

// The label's `class` text, or none when the label has none.
std::optional<std::string> label_class_text(const toml::Table* label);

// The index of the class the label names among the project's classes, by exact name; none when
// the label names none of them.
std::optional<std::size_t> classify_truth(const GymProject& project, const toml::Table* label);

// Whether an anomaly label says good: its class is exactly "good".
bool anomaly_label_good(const toml::Table* label);

// The largest value of an anomaly answer, never below 0; values that are not numbers are passed
// over.
double anomaly_answer_score(const std::vector<double>& values);

// The cells of a segmenter's answer paired with the label's truth, cell by cell up to the shorter
// list; cells whose truth is 255 (outside what was labelled) are left out.
std::vector<CellAnswer> segment_cells(const nodes::CellLabels& answer,
                                      const std::vector<std::uint8_t>& truth);

// The drawn boxes of a capture's cut label: each object's `class` a whole number below the class
// map's length, taken through the map; its `box` exactly four numbers once entries that are not
// numbers are dropped. Objects that fail either are dropped.
std::vector<DrawnBox> drawn_boxes(const std::vector<nlohmann::json>& objects,
                                  const std::vector<std::size_t>& class_map);

// The detector's boxes as the scorer takes them, in the detector's order.
std::vector<FoundBox> found_boxes(const std::vector<nodes::Detection>& detections);

}  // namespace velmor::gym
