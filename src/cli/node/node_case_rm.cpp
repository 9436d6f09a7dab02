// `velmor node case rm`: one truth case deleted, with its picture when no other case uses it.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "node_host/truth_case.hpp"

namespace velmor::cli {

namespace {

// The line that says what went: the case, and its picture or who still uses it.
std::string removed_text(const std::string& name, const node_host::DeletedCase& deleted) {
  if (deleted.picture_removed) {
    return fmt::format("removed the case {} and its picture {}\n", name,
                       path_utf8(deleted.picture_removed->filename()));
  }
  if (!deleted.kept_for.empty()) {
    return fmt::format("removed the case {}; its picture stays, because {} still uses it\n", name,
                       join_texts(deleted.kept_for, " and "));
  }
  return fmt::format("removed the case {}\n", name);
}

std::string removed_json(const std::string& name, const node_host::DeletedCase& deleted) {
  nlohmann::json picture = nullptr;
  if (deleted.picture_removed) picture = path_utf8(deleted.picture_removed->filename());
  const nlohmann::json object = {
      {"picture", std::move(picture)}, {"removed", name}, {"shared_with", deleted.kept_for}};
  return json_text(object) + "\n";
}

}  // namespace

Result<int> node_case_rm(const std::string& node_folder, const std::string& name, bool json) {
  VELMOR_TRY_ASSIGN(const std::filesystem::path folder, resolve_node_dir(node_folder));
  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_node_folder(folder));
  Result<node_host::DeletedCase> deleted = node_host::delete_truth_case(folder, name);
  // A case the node does not have, or one that would not go, is the user's to put right.
  if (!deleted.ok()) return bare_usage_error(deleted.error().text());
  print_stdout(json ? removed_json(name, *deleted) : removed_text(name, *deleted));
  return 0;
}

}  // namespace velmor::cli
