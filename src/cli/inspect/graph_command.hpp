// The read-only commands that examine an inspection's flow without running it: `graph` lists
// every node with its arrows and the references its inputs read, `ports` what one node reads and
// answers, `trace` everything a node depends on through its inputs, as a tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "graph/node_ports.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor::cli {

// The first node of the pipeline with exactly this id, in file order; nullptr when none has it.
const NodeEntry* find_node_entry(const Pipeline& pipeline, std::string_view id);

// The setting an input's references come from: the one a node names for a reference it wires
// itself, or the `relative_to` of the region that adds the input; none for other inputs.
std::optional<std::string> input_param_source(const PortDecl& input);

// `velmor graph <pipeline.toml> [--json]` with the options of a run.
Result<int> graph_command(std::vector<std::string> words);

// `velmor ports <pipeline.toml> <node> [--json]`.
Result<int> ports_command(std::vector<std::string> words);

// `velmor trace <pipeline.toml> <node>`.
Result<int> trace_command(std::vector<std::string> words);

}  // namespace velmor::cli
