/*
 * Reports what the last recorded run of a pipeline produced, node by node. The command fetches the
 * run record, works out whether it is stale, and then writes either indented text or the record's
 * JSON summary. Both forms carry the staleness: the text as a warning line on top, the JSON as a
 * `stale` key.
 */
#include "cli/inspect/results_command.hpp"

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

namespace {

// Node lines start at the margin and their details are indented by four spaces, so `a<tab>ok` may
// be followed by `    count = 3`. Fault, absence and branch lines appear only when the record
// holds them.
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

Result<int> results_command(std::vector<std::string> words) {
  const bool json = take_json_flag(words);
  VELMOR_TRY_ASSIGN(const RunOptions options, parse_run_options(std::move(words), false));
  VELMOR_TRY_ASSIGN(const RunRecord record, require_last_run(options.pipeline));
  const bool stale = run_record_stale(record, options.pipeline);
  if (!json) {
    print_stdout(results_text(record, stale));
    return 0;
  }
  // Kept non-const so that `stale`, which is computed here, can be added to the summary.
  Result<nlohmann::json> object = run_record_summary_json(record);
  if (!object.ok()) return std::move(object).error().context("serializing the run record");
  (*object)["stale"] = stale;
  print_stdout(json_text(*object) + "\n");
  return 0;
}

}  // namespace velmor::cli
