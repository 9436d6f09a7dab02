/*
 * Looks up nodes, names the setting behind an input, and loads a pipeline for commands that only
 * examine it. The lookups are linear passes over the graph's node list and keep its order.
 */
#include "cli/inspect/flow_nodes.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "cli/inspect/member_descriptions.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "graph/flow_graph_search.hpp"
#include "graph/reference.hpp"
#include "manifest/param_path.hpp"
#include "package/paths.hpp"
#include "pipeline/checks.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

}  // namespace

// Loads the pipeline as a run would, keeping the nodes that cannot be configured.
Result<Pipeline> load_tolerant_for_run(RunOptions options, const NodeRegistry& registry) {
  // Set on this function's own copy, before the context and the load read the options, so the
  // caller's options stay as they were.
  options.tolerant = true;
  VELMOR_TRY_ASSIGN(MachineContext context, open_machine_context(options));
  return load_for_run_with_registry(options, context, registry);
}

std::vector<std::string> node_ids(const Pipeline& pipeline) {
  std::vector<std::string> ids;
  for (const NodeEntry& entry : pipeline.graph.nodes) ids.push_back(entry.id);
  return ids;
}

// The pointer leads into the pipeline's own node list, so it holds only while that pipeline lives
// and its nodes are not moved.
const NodeEntry* find_node_entry(const Pipeline& pipeline, std::string_view id) {
  for (const NodeEntry& entry : pipeline.graph.nodes) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// A setting named by the port wins over a region. With only a region parameter "roi" the answer is
// "roi.relative_to".
std::optional<std::string> input_param_source(const PortDecl& input) {
  if (input.param_source) return input.param_source;
  if (input.region_param) return *input.region_param + ".relative_to";
  return std::nullopt;
}

}  // namespace velmor::cli
