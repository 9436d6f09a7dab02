#include "cli/edit/rename_command.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/join.hpp"
#include "base/json_write.hpp"
#include "cli/edit/edit_cycle.hpp"
#include "cli/edit/layout_sidecar.hpp"
#include "cli/edit/view_files.hpp"
#include "cli/inspect/graph_command.hpp"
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
namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// "" for a count of one, else "s".
const char* plural(std::size_t count) {
  return count == 1 ? "" : "s";
}

// "{count} {word}" with the plural ending the count asks for.
std::string counted(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + plural(count);
}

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

Result<int> rename_command(Words words) {
  if (words.size() < 3) return usage_error_str("rename needs <pipeline> <old> <new>");
  VELMOR_CHECK(reject_extra_args_from(words, 3));
  const std::string& old_id = words[1];
  const std::string& new_id = words[2];
  // The screens and the layout follow only once the pipeline itself is written.
  const auto follow = [&](const fs::path& pipeline) -> Result<std::string> {
    VELMOR_TRY_ASSIGN(const ViewRenameCounts views, rename_in_views(pipeline, old_id, new_id));
    VELMOR_CHECK(rename_in_layout(pipeline, old_id, new_id));
    if (views.views == 0) return std::string();
    return " · " + counted(views.bindings, "binding") + " in " + counted(views.views, "view");
  };
  const auto edit = [&](const EditInput& in) -> Result<EditAnswer> {
    VELMOR_TRY_ASSIGN(RenameOutcome renamed,
                      edit_rename_node(in.text, old_id, new_id, in.registry->manifests));
    std::string line = "renamed " + old_id + " → " + new_id + " · " +
                       counted(renamed.references, "reference") + " in " +
                       counted(renamed.nodes, "node");
    return EditAnswer{std::move(renamed.text), "renaming `" + old_id + "` to `" + new_id + "`",
                      std::move(line)};
  };
  return run_edit_cycle(words[0], true, edit, follow);
}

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
  if (set && names.empty()) {
    return usage_error_str(
        "--set needs the names of the outputs to work out; --all switches every one back on");
  }
  if (all && !names.empty()) {
    return usage_error_str("outputs takes either --all or a list of names, not both");
  }

  if (!set && !all) {
    VELMOR_TRY_ASSIGN(const fs::path path, pipeline_arg(pipeline_word));
    VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(path));
    VELMOR_TRY_ASSIGN(const Pipeline pipeline,
                      pipeline_load(PipelineSource::file(path), registry, tolerant_load_request()));
    const NodeEntry* entry = find_node_entry(pipeline, node);
    if (entry == nullptr) return Error("no node called `" + node + "` in " + path.string());
    print_stdout(port_listing(*entry, json));
    return 0;
  }

  std::optional<std::vector<std::string>> chosen;
  std::string line = node + "\tall";
  if (!all) {
    line = node + "\t" + join_texts(names, ", ");
    chosen = std::move(names);
  }
  return run_edit_cycle(pipeline_word, false, [&](const EditInput& in) -> Result<EditAnswer> {
    VELMOR_TRY_ASSIGN(std::string text, edit_set_outputs(in.text, node, chosen));
    return EditAnswer{std::move(text), "setting which outputs `" + node + "` works out",
                      std::move(line)};
  });
}

}  // namespace velmor::cli
