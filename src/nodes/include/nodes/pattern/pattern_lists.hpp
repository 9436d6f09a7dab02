// The lists the pattern_match node builds from its models and matches: the models' sizes for the
// shrink check, and the values of its `occurrences` and `model_warnings` outputs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "value/value.hpp"

namespace velmor::nodes::pattern_match {

struct ModelSize {
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const ModelSize&, const ModelSize&) = default;
};

// One entry per model (each with `name`, `width` and `height`), in model order.
template <typename Model>
std::vector<ModelSize> list_model_sizes(std::span<const Model> models) {
  std::vector<ModelSize> out;
  out.reserve(models.size());
  for (const Model& model : models) out.push_back({model.name, model.width, model.height});
  return out;
}

// value(occurrence) for each occurrence, in order: exactly one value per occurrence.
template <typename Occurrence, typename ToValue>
std::vector<Value> occurrence_values(std::span<const Occurrence> occurrences, ToValue&& value) {
  std::vector<Value> out;
  out.reserve(occurrences.size());
  for (const Occurrence& occurrence : occurrences) out.push_back(value(occurrence));
  return out;
}

// Every warning text of every model (each with a list of texts, `warnings`) as a text value, model
// by model and each model's in their order.
template <typename Model>
std::vector<Value> gather_model_warnings(std::span<const Model> models) {
  std::vector<Value> out;
  for (const Model& model : models)
    for (const std::string& warning : model.warnings) out.emplace_back(warning);
  return out;
}

}  // namespace velmor::nodes::pattern_match
