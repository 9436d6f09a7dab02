/*
 * Draws the tree of references a node reads, then what those nodes read, and so on. The command
 * loads the pipeline tolerantly, checks that the starting node exists and seeds the set of
 * expanded nodes with it. trace_walk then recurses, appending to one output string that is printed
 * once at the end.
 */
#include "cli/inspect/trace_command.hpp"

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

// The node part of a reference text: up to the first `.` or `[`.
std::string_view reference_head(std::string_view text) {
  // `a.b[0]` gives `a`. With neither character present the search returns npos, and substr then
  // keeps the whole text.
  return text.substr(0, text.find_first_of(".["));
}

// Adds one row per input reference of the node, each followed by the subtree of the node it names.
// `expanded` and `out` are shared by the whole recursion, while `indent` grows by two columns per
// level.
void trace_walk(const Pipeline& pipeline, std::string_view id, const std::string& indent,
                std::set<std::string, std::less<>>& expanded, std::string& out) {
  const NodeEntry* entry = find_node_entry(pipeline, id);
  // A reference head that is not a node id ends here, leaving its row as a leaf.
  if (entry == nullptr) return;
  // Gathered before drawing, because the last row needs a different branch mark and the callback
  // cannot tell which one is last.
  std::vector<std::pair<std::string, std::string>> pairs;
  for_each_input_reference(*entry, [&](const PortDecl& input, const std::string& text) {
    pairs.emplace_back(text, input.name);
  });
  for (std::size_t j = 0; j < pairs.size(); ++j) {
    const bool last = j + 1 == pairs.size();
    const auto& [text, name] = pairs[j];
    out += indent + (last ? "└ " : "├ ") + text;
    if (text != name) out += "  → " + name;
    out += "\n";
    const std::string head(reference_head(text));
    // A node is opened only the first time it is met; later rows naming it stay without children.
    // If `a` reads `b` and `c`, and both read `d`, the inputs of `d` show only under `b`. This is
    // also what stops the recursion when nodes refer to each other in a loop.
    if (!expanded.insert(head).second) continue;
    // The bar is carried down only while more rows follow at this level.
    trace_walk(pipeline, head, indent + (last ? "  " : "│ "), expanded, out);
  }
}

}  // namespace

Result<int> trace_command(std::vector<std::string> words) {
  if (words.size() < 2) return usage_error_str("trace needs <pipeline> <node>");
  const std::string id = words[1];
  const std::string pipeline_word = words[0];
  VELMOR_CHECK(reject_extra_args_after_skip(std::move(words), 2));
  VELMOR_TRY_ASSIGN(const fs::path path, pipeline_arg(pipeline_word));
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(path));
  VELMOR_TRY_ASSIGN(const Pipeline pipeline,
                    pipeline_load(PipelineSource::file(path), registry, tolerant_load_request()));
  // Checked here because trace_walk returns silently for an unknown id, which would look like a
  // node without inputs.
  if (find_node_entry(pipeline, id) == nullptr) {
    return Error("no node called `" + id +
                 "`. This pipeline has: " + join_texts(node_ids(pipeline), ", "));
  }
  std::string out = id + "\n";
  std::set<std::string, std::less<>> expanded = {id};
  trace_walk(pipeline, id, "", expanded, out);
  print_stdout(out);
  return 0;
}

}  // namespace velmor::cli
