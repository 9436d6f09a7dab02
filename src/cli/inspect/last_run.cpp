/*
 * Turns a stored run into a result for commands that read it, and words the refusals. A caller
 * first gets the record, then reports a node id the record lacks.
 */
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

Error nothing_has_run_error(const std::filesystem::path& pipeline) {
  return Error("nothing has run yet. `velmor run " + display_path(pipeline) +
               "` first — this reads the last run's values, and there is no last run.");
}

// The missing record becomes an error here, so callers need not test an optional. The record is
// moved out of the local, not copied.
Result<RunRecord> require_last_run(const std::filesystem::path& pipeline) {
  std::optional<RunRecord> record = load_last_run(pipeline);
  if (!record) return nothing_has_run_error(pipeline);
  return std::move(*record);
}

// With nodes `a` and `b` recorded, the message ends "It had: a, b", in the record's order.
Error node_not_in_last_run(const RunRecord& record, const std::string& id) {
  std::vector<std::string> ids;
  for (const NodeRecord& node : record.nodes) ids.push_back(node.id);
  return Error("no node called `" + id + "` in the last run. It had: " + join_texts(ids, ", "));
}

}  // namespace velmor::cli
