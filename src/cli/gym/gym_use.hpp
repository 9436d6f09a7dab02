// The pieces of `velmor gym use`: its options, and the rewrite of the cnn node's settings that
// puts a run's model in, worked out on the document before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "gym/gym_project.hpp"
#include "manifest/registry.hpp"
#include "toml/document.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

struct UseOptions {
  std::string node;
  std::optional<std::string> pipeline;
  std::optional<double> threshold;
  bool check = false;
};

// The words after the run folder, left to right; every refusal is a usage failure.
Result<UseOptions> read_use_options(const std::vector<std::string>& words);

// A threshold as it is written into the node: rounded to thousandths (a half away from zero),
// whole numbers with one decimal ("1.0"), others in their shortest form ("0.333").
std::string threshold_text(double value);

// What the node had before the edit.
struct NodeBefore {
  std::optional<std::string> file;  // model.file
  std::vector<std::string> classes;
  std::optional<double> threshold;  // run.score_threshold
};

// The node's settings rewritten in the document for the model; nothing is written to disk.
struct NodeRewrite {
  std::string file;  // the new model.file
  std::vector<std::string> classes;
  NodeBefore before;
  std::vector<std::string> lines;  // the region and shrink lines, in that order
};

// Finds the cnn node `id` in the document and rewrites its model file, classes, region and
// shrink. `record` is the run's run.toml; the project gives the name, classes, region and shrink.
Result<NodeRewrite> rewrite_cnn_node(toml::Document& doc, const std::string& id,
                                     const gym::GymProject& project, const toml::Value& record);

// The settings the cnn node of `id` still lacks in the edited text, for the `still` lines.
std::vector<std::string> still_needed(const toml::Document& edited, const std::string& id,
                                      const NodeRegistry& registry);

}  // namespace velmor::cli
