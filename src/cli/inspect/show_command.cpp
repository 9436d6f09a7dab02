/*
 * Prints a single recorded value with no label around it. The target word is split into a node id
 * and a port name, which are looked up in turn in the pipeline's last run record. An unknown node
 * or port ends in an error, and the one for a port lists the ports that were recorded.
 */
#include "cli/inspect/show_command.hpp"

#include "cli/inspect/last_run.hpp"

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

Result<int> show_command(std::vector<std::string> words) {
  if (words.size() < 2) return usage_error_str("show needs <pipeline> <node>.<port>");
  // Copied out before the vector is moved into the check below.
  const std::string pipeline_word = words[0];
  const std::string target = words[1];
  VELMOR_CHECK(reject_extra_args_after_skip(std::move(words), 2));
  // Every refusal of the words comes before anything is read from disk.
  const std::size_t dot = target.find('.');
  if (dot == std::string::npos) return usage_error("`" + target + "` needs to be <node>.<port>");
  VELMOR_TRY_ASSIGN(const std::filesystem::path pipeline, pipeline_arg(pipeline_word));
  VELMOR_TRY_ASSIGN(const RunRecord record, require_last_run(pipeline));
  // Only the first dot splits the target: `a.b.c` gives node `a` and port `b.c`. With nothing
  // after the dot, the port is the empty string and is looked up like any other.
  const std::string id = target.substr(0, dot);
  const std::string port = target.substr(dot + 1);
  const NodeRecord* node = run_record_node(record, id);
  if (node == nullptr) return node_not_in_last_run(record, id);
  auto found = node->outputs.find(port);
  // This is a plain error, not a usage error: the words were well formed, but the record has no
  // such port.
  if (found == node->outputs.end()) {
    std::vector<std::string> ports;
    for (const auto& [name, value] : node->outputs) ports.push_back(name);
    return Error("`" + id + "` has no port `" + port + "`. It has: " + join_texts(ports, ", "));
  }
  print_stdout(format_recorded_value(found->second) + "\n");
  return 0;
}

}  // namespace velmor::cli
