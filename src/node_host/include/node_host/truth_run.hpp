// One run of a node of one's own on a truth case, outside any inspection: the manifest's defaults
// with the case's settings laid over them, the picture on the first image input, the case's
// values on the others, and a run context standing at the case's frame when it gives one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "graph/node_inputs.hpp"
#include "node_host/truth_case.hpp"
#include "toml/value.hpp"
#include "value/value.hpp"
#include "value/value_type.hpp"

namespace velmor::node_host {

// The outcome of one run.
struct TruthRun {
  Image picture;                     // the picture the node was given
  std::vector<NamedValue> answers;   // one per declared port, in the manifest's order
  std::optional<std::string> fault;  // the node refused its settings or its run failed
  bool refused = false;              // the fault is the node's refusal of its settings
};

// Runs the node of `node_folder` once. A refusal of the settings and a failed run are the run's
// fault, not errors; a broken node.toml, a refused case input or a node that cannot be opened or
// bound are errors. The node is opened afresh, so its module is compiled anew, and dropped on
// every path.
Result<TruthRun> run_truth_case(const std::filesystem::path& node_folder, Image picture,
                                const toml::Value& settings, const toml::Value& inputs,
                                const std::optional<CaseFrame>& frame);

// The same outside any frame.
Result<TruthRun> run_truth_case_for_try(const std::filesystem::path& node_folder, Image picture,
                                        const toml::Value& settings, const toml::Value& inputs);

// A case's picture: the decoded file as 8-bit RGB, the given scale, no other calibration and the
// identity pixel transform.
Result<Image> load_case_picture(const std::filesystem::path& path,
                                const std::optional<double>& mm_per_px);

// Lays `over` onto `base`: tables merge key by key, except that a table holding `kind` (a tagged
// setting such as a region) replaces what was there whole; anything else replaces.
void overlay_settings(toml::Value& base, const toml::Value& over);

// The value a case gives an input of the declared type.
Result<Value> case_input_value(std::string_view name, const ValueType& type,
                               const toml::Value& value);

// The run with every declared port absent and the fault.
TruthRun faulted_truth_run(const std::vector<std::string>& ports, Image picture, std::string fault);

}  // namespace velmor::node_host
