// A trained network as the cnn node, the Gym and `model info` see it: the file read, its metadata
// taken in, its shapes checked against what a region can feed and a decoder can read, and its
// plan built once. Also the facts a loaded network is described by.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "graph/node.hpp"
#include "nn/plan.hpp"

namespace velmor::nodes {

enum class CnnTask { classify, segment, detect, anomaly };

// "classify", "segment", "detect" or "anomaly".
std::string_view cnn_task_word(CnnTask task);

// The largest class count a segmenter may answer: a class map holds 16-bit class indices.
inline constexpr std::uint64_t kMaxMapClasses = 65535;

struct CnnModel {
  CnnTask task = CnnTask::classify;
  std::uint64_t class_count = 0;
  std::uint64_t bands = 0;
  // (height, width), each present only when both are fixed.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> input_size;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> output_size;
  std::uint64_t anchors = 0;  // boxes a detector answers; 0 for the other tasks
  std::optional<std::uint64_t> metadata_shrink;
  std::uint64_t shrink = 1;
  std::string model_version;
  std::optional<std::vector<std::string>> trained_classes;
  // Shared by every copy of the model.
  std::shared_ptr<const nn::Plan> plan;
};

// Loads the network file at `path`; every refusal is a sentence naming the path as given.
Result<CnnModel> cnn_load_model(const std::string& path);
// The same load, under the name the Gym's evaluation uses.
Result<CnnModel> cnn_open_model(const std::string& path);

// "class_0", "class_1", ... for `count` classes.
std::vector<std::string> default_class_names(std::uint64_t count);

// The facts describing a model, with the class names the caller gives.
std::vector<NodeFact> cnn_model_facts(const CnnModel& model,
                                      const std::vector<std::string>& class_names);
// Loads the file and gives its facts with the default class names, or the load's refusal.
Result<std::vector<NodeFact>> read_cnn_model_facts(const std::string& path);

// The trained class names a `velmor.classes` value gives: a TOML array of texts (read behind
// "v = "), or failing TOML a JSON array of strings; none for anything else.
std::optional<std::vector<std::string>> read_trained_classes(std::string_view value);

}  // namespace velmor::nodes
