// What the commands that examine an inspection's flow share: finding a node, where an input's
// references come from, and the tolerant load they read the flow from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "cli/run/run_options.hpp"
#include "graph/node_ports.hpp"
#include "graph/reference.hpp"
#include "manifest/registry.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor::cli {

// The first node of the pipeline with exactly this id, in file order; nullptr when none has it.
const NodeEntry* find_node_entry(const Pipeline& pipeline, std::string_view id);

// The setting an input's references come from: the one a node names for a reference it wires
// itself, or the `relative_to` of the region that adds the input; none for other inputs.
std::optional<std::string> input_param_source(const PortDecl& input);

// (input, reference text) for every reference of every wired input, in input order; inputs past
// the wire slots (or slots past the inputs) have nothing to give.
template <typename Fn>
void for_each_input_reference(const NodeEntry& entry, Fn fn) {
  const std::size_t count = std::min(entry.inputs.size(), entry.wires.size());
  for (std::size_t k = 0; k < count; ++k) {
    for (const Reference& reference : entry.wires[k].refs) {
      fn(entry.inputs[k], reference_text(reference));
    }
  }
}

// Loads the pipeline as a run would, keeping the nodes that cannot be configured.
Result<Pipeline> load_tolerant_for_run(RunOptions options, const NodeRegistry& registry);

// The ids of the pipeline's nodes, in file order.
std::vector<std::string> node_ids(const Pipeline& pipeline);

}  // namespace velmor::cli
