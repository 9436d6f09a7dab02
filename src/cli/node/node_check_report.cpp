// `check <node folder>`: the deploy checks printed as rows, exit 3 when one failed.
#include "cli/node/node_check.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/shell/text_helpers.hpp"

namespace velmor::cli {

Result<int> node_check_report(const std::string& node_folder, bool json) {
  VELMOR_TRY_ASSIGN(const std::filesystem::path folder, resolve_node_dir(node_folder));
  VELMOR_TRY_ASSIGN(const std::vector<CheckRow> rows, node_check(folder));
  print_stdout(json ? check_rows_json_line(rows, folder) : check_rows_text(rows));
  return check_ready(rows) ? 0 : 3;
}

}  // namespace velmor::cli
