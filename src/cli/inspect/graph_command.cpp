/*
 * Loads a pipeline tolerantly and prints its flow as tab-separated lines or as one JSON object.
 * The text follows the graph's own order and ends with the nodes that are off the flow; the JSON
 * lists nodes by their index and adds ports, settings, grants and variables. Both take arrows from
 * each node's `next` and the wiring from its inputs paired with their wires. Optional JSON keys
 * are left out when there is nothing to say, so a reader must treat absence as the default.
 */
#include "cli/inspect/graph_command.hpp"

#include "cli/inspect/flow_nodes.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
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
#include "screens/authority_json.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

// Builds one line from id, type, an off mark, arrows, then references. A node `a` of type `t` with
// branches gives "a", "t", "-yes-> b", "-no-> c", split by tabs; with a single arrow the third
// part is "-> b". A node with neither kind of `next` gets no arrow part.
std::string graph_line(const NodeEntry& entry) {
  std::string line = entry.id + "\t" + entry.type_id;
  if (!entry.enabled) line += "\t(off)";
  if (const std::string* one = entry.next.one()) {
    line += "\t-> " + *one;
  } else if (const std::vector<Branch>* branches = entry.next.branches()) {
    for (const Branch& branch : *branches) line += "\t-" + branch.name + "-> " + branch.target;
  }
  for_each_input_reference(entry, [&](const PortDecl& input, const std::string& text) {
    // An input that comes from a setting can carry the reference itself as its name. Then the text
    // is written once, as "a.point" and not "a.point=a.point".
    if (input_param_source(input) && input.name == text) {
      line += "\t" + text;
    } else {
      line += "\t" + input.name + "=" + text;
    }
  });
  return line + "\n";
}

std::string graph_text(const Pipeline& pipeline) {
  const FlowGraph& graph = pipeline.graph;
  std::string out;
  // `start` is an optional index into the nodes, not an id, and must be tested before it is used.
  if (graph.start) out += "flow\tstart=" + graph.nodes[*graph.start].id + "\n";
  for (std::size_t index : graph.order) out += graph_line(graph.nodes[index]);
  for (const std::string& id : unreachable_nodes(graph)) out += id + "\t(off the flow)\n";
  return out;
}

// Starts from an explicit array, so an empty list gives [] and not null.
nlohmann::json texts_json(const std::vector<std::string>& texts) {
  nlohmann::json array = nlohmann::json::array();
  for (const std::string& text : texts) array.push_back(text);
  return array;
}

// Describes the `status` output that graph_node_json adds after the declared outputs of each node.
// It is not read from the node's own ports, so a change to that value must be made here too.
nlohmann::json status_port_json() {
  return {{"engine", true},
          {"in_expression", true},
          {"name", "status"},
          {"produced", true},
          {"type", "run_status"}};
}

// Describes a declared output and what can be read from it. A point output gets "member": ["x",
// "y"]; an array of records gets "each" with the field names of its element. Arrays of other
// elements get no "each", and empty lists are left out.
nlohmann::json output_json(const PortDecl& output) {
  nlohmann::json object = nlohmann::json::object();
  object["name"] = output.name;
  object["type"] = value_type_name(output.port_type);
  object["produced"] = output.worked_out;
  object["in_expression"] = type_is_plain_data(output.port_type);
  std::vector<std::string> members = member_name_list(output.port_type);
  if (!members.empty()) object["member"] = texts_json(members);
  // The element type is asked for only once the kind is known to be an array; the order of the two
  // tests matters.
  if (output.port_type.kind == ValueTypeKind::Array &&
      output.port_type.element().kind == ValueTypeKind::Record) {
    std::vector<std::string> each = member_name_list(output.port_type.element());
    if (!each.empty()) object["each"] = texts_json(each);
  }
  return object;
}

// The index must be valid for both `graph.nodes` and `pipeline.sources`, which are read side by
// side: the node comes from the first, its line number and grants from the second.
nlohmann::json graph_node_json(const Pipeline& pipeline, std::size_t index,
                               const ManifestRegistry& manifests, const fs::path& folder) {
  const NodeEntry& entry = pipeline.graph.nodes[index];
  nlohmann::json object = nlohmann::json::object();
  object["id"] = entry.id;
  object["type"] = entry.type_id;
  object["line"] = pipeline.sources[index].line;
  // Parameters that are not a table become {}, so "params" is an object when a node has none to
  // show.
  object["params"] =
      entry.params.is_table() ? toml_to_json(entry.params) : nlohmann::json::object();

  nlohmann::json inputs = nlohmann::json::array();
  // Stops at the shorter of the two lists, as for_each_input_reference does, so neither is read
  // past its end. Unlike that walk, an input whose wire holds no references still appears, with an
  // empty "from".
  const std::size_t wired = std::min(entry.inputs.size(), entry.wires.size());
  for (std::size_t k = 0; k < wired; ++k) {
    const PortDecl& input = entry.inputs[k];
    nlohmann::json in = nlohmann::json::object();
    in["name"] = input.name;
    in["type"] = value_type_name(input.port_type);
    nlohmann::json from = nlohmann::json::array();
    for (const Reference& reference : entry.wires[k].refs)
      from.push_back(reference_text(reference));
    in["from"] = std::move(from);
    // The two flags are written only when true; a missing key means false.
    if (input.required) in["required"] = true;
    if (input.variadic) in["variadic"] = true;
    if (std::optional<std::string> source = input_param_source(input)) in["from_param"] = *source;
    inputs.push_back(std::move(in));
  }
  object["in"] = std::move(inputs);

  nlohmann::json outputs = nlohmann::json::array();
  for (const PortDecl& output : entry.outputs) outputs.push_back(output_json(output));
  outputs.push_back(status_port_json());
  object["out"] = std::move(outputs);

  // "next" has two shapes: a string for a single arrow, an object from branch name to target for
  // branches. It is absent when the node has neither. Two branches with one name would leave only
  // the later target.
  if (const std::string* one = entry.next.one()) {
    object["next"] = *one;
  } else if (const std::vector<Branch>* branches = entry.next.branches()) {
    nlohmann::json next = nlohmann::json::object();
    for (const Branch& branch : *branches) next[branch.name] = branch.target;
    object["next"] = std::move(next);
  }
  if (!entry.enabled) object["enabled"] = false;
  if (!entry.branches.empty()) object["branch"] = texts_json(entry.branches);
  const AuthorityGrants& grants = pipeline.sources[index].authority;
  if (!grants.empty()) {
    nlohmann::json authority = nlohmann::json::object();
    for (const auto& [path, decl] : grants) authority[path] = screens::authority_json(decl);
    object["authority"] = std::move(authority);
  }
  // Pairs each field with the reason it cannot be used, and needs the pipeline's folder as well as
  // the manifests to find out.
  const auto unavailable = unavailable_params(pipeline, manifests, index, folder);
  if (!unavailable.empty()) {
    nlohmann::json reasons = nlohmann::json::object();
    for (const auto& [field, reason] : unavailable) reasons[field] = reason;
    object["unavailable"] = std::move(reasons);
  }
  return object;
}

// Float variables are shown as "f32"; other kinds keep the name variable_kind_name gives them.
std::string_view variable_type_word(VariableKind kind) {
  return kind == VariableKind::Float ? "f32" : variable_kind_name(kind);
}

// Walks the nodes by index, not through `graph.order` as graph_text does, because each index also
// selects the node's source entry. "node" is written even when empty, while start, unreachable,
// variant, variants and variables appear only when present.
std::string graph_json(const Pipeline& pipeline, const fs::path& path,
                       const ManifestRegistry& manifests) {
  const FlowGraph& graph = pipeline.graph;
  const fs::path folder = pipeline_folder(path);
  nlohmann::json object = nlohmann::json::object();
  object["pipeline"] = path_utf8(path);
  nlohmann::json nodes = nlohmann::json::array();
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    nodes.push_back(graph_node_json(pipeline, i, manifests, folder));
  }
  object["node"] = std::move(nodes);
  if (graph.start) object["start"] = graph.nodes[*graph.start].id;
  std::vector<std::string> unreached = unreachable_nodes(graph);
  if (!unreached.empty()) object["unreachable"] = texts_json(unreached);
  if (pipeline.active_variant) object["variant"] = *pipeline.active_variant;
  if (!pipeline.variant_ids.empty()) object["variants"] = texts_json(pipeline.variant_ids);
  if (!pipeline.variables.empty()) {
    nlohmann::json variables = nlohmann::json::array();
    for (const Variable& variable : pipeline.variables) {
      variables.push_back(
          {{"name", variable.name}, {"type", std::string(variable_type_word(variable.kind))}});
    }
    object["variables"] = std::move(variables);
  }
  return json_text(object) + "\n";
}

}  // namespace

// The JSON flag must come off before the run options take the words. The registry is chosen from
// the pipeline path those options hold, and the load then uses both. A failure at one of these
// steps returns its error before anything is printed.
Result<int> graph_command(std::vector<std::string> words) {
  const bool json = take_json_flag(words);
  VELMOR_TRY_ASSIGN(const RunOptions options, parse_run_options(std::move(words), false));
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(options.pipeline));
  VELMOR_TRY_ASSIGN(const Pipeline pipeline, load_tolerant_for_run(options, registry));
  print_stdout(json ? graph_json(pipeline, options.pipeline, registry.manifests)
                    : graph_text(pipeline));
  return 0;
}

}  // namespace velmor::cli
