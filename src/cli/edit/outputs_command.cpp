/*
 * Lists a node's output ports, or chooses which of them are worked out. The words are checked
 * first, and names given without --set are refused, so that a listing can't turn into a write by
 * accident. Listing loads the pipeline and prints from the loaded node, while a change goes to
 * run_edit_cycle as a callback that makes the new text.
 */
#include "cli/edit/outputs_command.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "cli/edit/edit_cycle.hpp"
#include "cli/edit/layout_sidecar.hpp"
#include "cli/edit/view_files.hpp"
#include "cli/inspect/flow_nodes.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "edit/edit_arrows.hpp"
#include "edit/edit_nodes.hpp"
#include "pipeline/pipeline.hpp"
#include "value/value_type.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

using Words = std::vector<std::string>;

// Both forms carry the same state: "worked out" or "off" in the text is true or false under
// "produced" in the JSON.
std::string port_listing(const NodeEntry& node, bool json) {
  if (!json) {
    std::string out;
    for (const PortDecl& port : node.outputs) {
      out += port.name + "\t" + value_type_name(port.port_type) + "\t" +
             (port.worked_out ? "worked out" : "off") + "\n";
    }
    return out;
  }
  nlohmann::json ports = nlohmann::json::array();
  for (const PortDecl& port : node.outputs) {
    ports.push_back({{"name", port.name},
                     {"produced", port.worked_out},
                     {"type", value_type_name(port.port_type)}});
  }
  return json_text(nlohmann::json{{"node", node.id}, {"output", std::move(ports)}}) + "\n";
}

}  // namespace

Result<int> outputs_command(Words words) {
  const bool json = take_json_flag(words);
  if (words.size() < 2) {
    return usage_error_str(
        "outputs needs <pipeline> <node>, then --set and the names to work out (or --all)");
  }
  const std::string& pipeline_word = words[0];
  const std::string& node = words[1];
  bool set = false;
  bool all = false;
  std::vector<std::string> names;
  // The switches are recognised at any place after the node, before, between or after the names.
  for (auto word = words.begin() + 2; word != words.end(); ++word) {
    if (*word == "--set") {
      set = true;
    } else if (*word == "--all") {
      all = true;
    } else {
      names.push_back(*word);
    }
  }
  if (!names.empty() && !set) {
    return usage_error(
        "outputs only reads unless told to write. To work out just these, write "
        "`velmor outputs " +
        pipeline_word + " " + node + " --set " + join_texts(names, " ") +
        "`; with no names it lists every output and whether it is on");
  }
  // This also refuses `--set --all`, because --all adds no name; --all is meant to stand without
  // --set.
  if (set && names.empty()) {
    return usage_error_str(
        "--set needs the names of the outputs to work out; --all switches every one back on");
  }
  // Names without --set were refused above, so this is reached only when --set, --all and names
  // all came together.
  if (all && !names.empty()) {
    return usage_error_str("outputs takes either --all or a list of names, not both");
  }

  if (!set && !all) {
    VELMOR_TRY_ASSIGN(const fs::path path, pipeline_arg(pipeline_word));
    VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(path));
    VELMOR_TRY_ASSIGN(const Pipeline pipeline,
                      pipeline_load(PipelineSource::file(path), registry, tolerant_load_request()));
    const NodeEntry* entry = find_node_entry(pipeline, node);
    if (entry == nullptr) return Error("no node called `" + node + "` in " + path_utf8(path));
    print_stdout(port_listing(*entry, json));
    return 0;
  }

  // Left empty, `chosen` stands for every output, which is what --all asks for. An empty list
  // would be something else, so the two cases are kept apart by the optional.
  std::optional<std::vector<std::string>> chosen;
  std::string line = node + "\tall";
  if (!all) {
    // The names are joined for the printed line before the next statement moves them away.
    line = node + "\t" + join_texts(names, ", ");
    chosen = std::move(names);
  }
  // The callback captures by reference and moves `line` out, so it can give its full answer only
  // once.
  return run_edit_cycle(pipeline_word, false, [&](const EditInput& in) -> Result<EditAnswer> {
    VELMOR_TRY_ASSIGN(std::string text, edit_set_outputs(in.text, node, chosen));
    return EditAnswer{std::move(text), "setting which outputs `" + node + "` works out",
                      std::move(line)};
  });
}

}  // namespace velmor::cli
