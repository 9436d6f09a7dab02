// `ls <pipeline> --checks`: the listing with the counts of each node's deploy check rows.
#include <string_view>

#include "base/json_write.hpp"
#include "cli/node/node_chart.hpp"
#include "cli/node/node_check.hpp"
#include "cli/node/node_list.hpp"
#include "cli/shell/text_helpers.hpp"
#include "node_host/plugin_nodes.hpp"

namespace velmor::cli {

namespace {

// The rows of the folder's check by state; all three 0 when the check stopped with an error.
nlohmann::json check_counts(const std::filesystem::path& folder) {
  nlohmann::json counts = {{"fail", 0}, {"note", 0}, {"pass", 0}};
  Result<std::vector<CheckRow>> rows = node_check(folder);
  if (!rows.ok()) return counts;
  for (const CheckRow& row : *rows) {
    nlohmann::json& count = counts[std::string(check_state_word(row.state))];
    count = count.get<int>() + 1;
  }
  return counts;
}

}  // namespace

Result<int> node_list_with_checks(const std::string& pipeline, bool json) {
  VELMOR_TRY_ASSIGN(const std::filesystem::path inspection, pipeline_folder_arg(pipeline));
  VELMOR_TRY_ASSIGN(nlohmann::json entries, node_list_entries(inspection));
  // The folders' entries come first, in the order the folders are listed.
  std::size_t at = 0;
  for (const std::filesystem::path& folder : node_host::list_node_dirs(inspection)) {
    if (at == entries.size()) break;
    entries[at++]["checks"] = check_counts(folder);
  }
  print_stdout(json ? json_text(entries) + "\n" : node_list_lines(entries));
  return 0;
}

}  // namespace velmor::cli
