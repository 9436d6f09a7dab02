// `velmor node rm`: one node folder deleted, refused while the inspection's chart still uses its
// type.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/json_write.hpp"
#include "base/text.hpp"
#include "cli/node/node_chart.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/shell/text_helpers.hpp"
#include "node_host/plugin_nodes.hpp"
#include "os/tree_removal.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// The exit code of a removal refused because the chart uses the node.
constexpr int kStillOnTheChart = 3;

// "file (id, id); file (id)".
std::string users_text(const std::vector<NodeUsers>& users) {
  std::vector<std::string> entries;
  for (const NodeUsers& entry : users)
    entries.push_back(fmt::format("{} ({})", entry.file, join_texts(entry.nodes, ", ")));
  return join_texts(entries, "; ");
}

int refuse_removal(const std::string& id, const std::vector<NodeUsers>& users, bool json) {
  if (json) {
    const nlohmann::json answer = {{"id", id}, {"removed", false}, {"used_by", users_json(users)}};
    print_stdout(json_text(answer) + "\n");
  }
  print_stderr(fmt::format(
      "{} is used on the chart: {}. Remove those nodes first (Delete on the Design page, or "
      "`velmor rm`), then delete the node.\n",
      id, users_text(users)));
  return kStillOnTheChart;
}

}  // namespace

Result<int> node_rm(const std::string& pipeline, const std::string& node_folder, bool json) {
  VELMOR_TRY_ASSIGN(const fs::path inspection, pipeline_folder_arg(pipeline));
  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_inspection(inspection));
  VELMOR_TRY_ASSIGN(const fs::path folder, resolve_node_dir(node_folder));
  // A node whose manifest does not read declares no type, so no chart can use it.
  Result<std::string> read_id = node_type_id(folder);
  const std::optional<std::string> id =
      read_id.ok() ? std::optional<std::string>(std::move(*read_id)) : std::nullopt;
  if (id) {
    const std::vector<NodeUsers> users = node_users(inspection, *id);
    if (!users.empty()) return refuse_removal(*id, users, json);
  }

  const std::string shown = node_host::node_dir_display(folder);
  std::error_code ec;
  os::remove_tree(folder, ec);
  if (ec) {
    return os_error(ec.value())
        .context(fmt::format("removing {} (is a file in it open in another program?)", shown));
  }

  if (json) {
    const nlohmann::json answer = {
        {"folder", shown}, {"id", id ? nlohmann::json(*id) : nlohmann::json()}, {"removed", true}};
    print_stdout(json_text(answer) + "\n");
  } else {
    print_stdout(fmt::format("removed {}\n", shown));
  }
  return 0;
}

}  // namespace velmor::cli
