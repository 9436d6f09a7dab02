/*
 * Prints the input and output ports of one node, as tab-separated lines or as a JSON object. The
 * command settles the words first, then loads the pipeline tolerantly against the node registry
 * for its path, finds the node and passes its entry to one of two formatters. Both formatters only
 * build a string, and both add the `status` port by hand after the entry's own outputs.
 */
#include "cli/inspect/ports_command.hpp"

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

// Builds one line per port: inputs, then outputs, then `status`. A line has three fields, and an
// input that input_param_source gives a source for has a fourth, so a reader splitting on tabs
// must accept both lengths.
std::string ports_text(const NodeEntry& entry) {
  std::string out;
  for (const PortDecl& input : entry.inputs) {
    out += "in\t" + input.name + "\t" + value_type_name(input.port_type);
    if (std::optional<std::string> source = input_param_source(input)) {
      out += "\tfrom params -> " + *source;
    }
    out += "\n";
  }
  for (const PortDecl& output : entry.outputs) {
    out += "out\t" + output.name + "\t" + value_type_name(output.port_type) + "\n";
  }
  return out + "out\tstatus\trun_status\n";
}

// Carries the same facts as ports_text. nlohmann's default object sorts its keys, so the order
// they are written in here does not show in the output.
std::string ports_json(const NodeEntry& entry) {
  nlohmann::json inputs = nlohmann::json::array();
  for (const PortDecl& input : entry.inputs) {
    nlohmann::json in = {{"name", input.name}, {"type", value_type_name(input.port_type)}};
    // The key is left out, not set to null, when the input has no parameter source.
    if (std::optional<std::string> source = input_param_source(input)) in["from_param"] = *source;
    inputs.push_back(std::move(in));
  }
  nlohmann::json outputs = nlohmann::json::array();
  for (const PortDecl& output : entry.outputs) {
    outputs.push_back({{"name", output.name}, {"type", value_type_name(output.port_type)}});
  }
  // `engine` sets this port apart from those the entry itself declares.
  outputs.push_back({{"engine", true}, {"name", "status"}, {"type", "run_status"}});
  nlohmann::json object = {{"in", std::move(inputs)}, {"node", entry.id}, {"out", outputs}};
  return json_text(object) + "\n";
}

}  // namespace

Result<int> ports_command(std::vector<std::string> words) {
  // Must come before the words are counted, or the flag would pass for a pipeline or a node id.
  const bool json = take_json_flag(words);
  if (words.empty()) return usage_error_str("ports needs a pipeline and a node id");
  if (words.size() == 1) return usage_error_str("ports needs a node id");
  // Both words are copied here because the next check moves the vector away.
  const std::string id = words[1];
  const std::string pipeline_word = words[0];
  VELMOR_CHECK(reject_extra_args_after_skip(std::move(words), 2));
  RunOptions options;
  VELMOR_TRY_ASSIGN(options.pipeline, pipeline_arg(pipeline_word));
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(options.pipeline));
  VELMOR_TRY_ASSIGN(const Pipeline pipeline, load_tolerant_for_run(options, registry));
  const NodeEntry* entry = find_node_entry(pipeline, id);
  if (entry == nullptr) {
    return usage_error("no node '" + id +
                       "' in this pipeline. It has: " + join_texts(node_ids(pipeline), ", "));
  }
  print_stdout(json ? ports_json(*entry) : ports_text(*entry));
  return 0;
}

}  // namespace velmor::cli
