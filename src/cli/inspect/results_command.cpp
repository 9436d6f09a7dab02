#include "cli/inspect/results_command.hpp"

#include <string_view>
#include <utility>

#include "base/json_write.hpp"
#include "cli/run/run_options.hpp"
#include "cli/run/run_record_json.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"

namespace velmor::cli {

namespace {

std::string results_text(const RunRecord& record, bool stale) {
  std::string out;
  if (stale)
    out += "! the pipeline has changed since this ran, so these are the previous answers\n";
  for (const NodeRecord& node : record.nodes) {
    out += node.id + "\t" + node.run_status + "\n";
    if (node.fault) out += "    ! " + *node.fault + "\n";
    if (node.absent_because) out += "    absent: " + *node.absent_because + "\n";
    if (node.branch) out += "    took the " + *node.branch + " arrow\n";
    for (const auto& [port, value] : node.outputs) {
      out += "    " + port + " = " + format_recorded_value(value) + "\n";
    }
  }
  return out;
}

}  // namespace

Error nothing_has_run_error(const std::filesystem::path& pipeline) {
  return Error("nothing has run yet. `velmor run " + display_path(pipeline) +
               "` first — this reads the last run's values, and there is no last run.");
}

Result<RunRecord> require_last_run(const std::filesystem::path& pipeline) {
  std::optional<RunRecord> record = load_last_run(pipeline);
  if (!record) return nothing_has_run_error(pipeline);
  return std::move(*record);
}

Error node_not_in_last_run(const RunRecord& record, const std::string& id) {
  std::vector<std::string> ids;
  for (const NodeRecord& node : record.nodes) ids.push_back(node.id);
  return Error("no node called `" + id + "` in the last run. It had: " + join_texts(ids, ", "));
}

Result<int> results_command(std::vector<std::string> words) {
  const bool json = take_json_flag(words);
  VELMOR_TRY_ASSIGN(const RunOptions options, parse_run_options(std::move(words), false));
  VELMOR_TRY_ASSIGN(const RunRecord record, require_last_run(options.pipeline));
  const bool stale = run_record_stale(record, options.pipeline);
  if (!json) {
    print_stdout(results_text(record, stale));
    return 0;
  }
  Result<nlohmann::json> object = run_record_summary_json(record);
  if (!object.ok()) return std::move(object).error().context("serializing the run record");
  (*object)["stale"] = stale;
  print_stdout(json_text(*object) + "\n");
  return 0;
}

Result<int> show_command(std::vector<std::string> words) {
  if (words.size() < 2) return usage_error_str("show needs <pipeline> <node>.<port>");
  const std::string pipeline_word = words[0];
  const std::string target = words[1];
  VELMOR_CHECK(reject_extra_args_after_skip(std::move(words), 2));
  // Every refusal of the words comes before anything is read from disk.
  const std::size_t dot = target.find('.');
  if (dot == std::string::npos) return usage_error("`" + target + "` needs to be <node>.<port>");
  VELMOR_TRY_ASSIGN(const std::filesystem::path pipeline, pipeline_arg(pipeline_word));
  VELMOR_TRY_ASSIGN(const RunRecord record, require_last_run(pipeline));
  const std::string id = target.substr(0, dot);
  const std::string port = target.substr(dot + 1);
  const NodeRecord* node = run_record_node(record, id);
  if (node == nullptr) return node_not_in_last_run(record, id);
  auto found = node->outputs.find(port);
  if (found == node->outputs.end()) {
    std::vector<std::string> ports;
    for (const auto& [name, value] : node->outputs) ports.push_back(name);
    return Error("`" + id + "` has no port `" + port + "`. It has: " + join_texts(ports, ", "));
  }
  print_stdout(format_recorded_value(found->second) + "\n");
  return 0;
}

}  // namespace velmor::cli
