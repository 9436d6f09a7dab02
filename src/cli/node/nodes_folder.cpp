#include "cli/node/nodes_folder.hpp"

#include <fmt/format.h>

#include <system_error>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/unicode.hpp"
#include "cli/edit/working_copy.hpp"
#include "cli/shell/text_helpers.hpp"
#include "node_host/plugin_nodes.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

std::vector<std::string> node_unsaved_changes(const fs::path& node_folder) {
  fs::path nodes_folder = node_folder.parent_path();
  if (nodes_folder.empty()) nodes_folder = "nodes";
  const fs::path inspection = nodes_folder.parent_path();
  std::vector<std::string> texts;
  for (const DraftChange& change : draft_changes_under(inspection, node_folder)) {
    texts.push_back(change.name + " " + std::string(change_kind_label(change.kind)));
  }
  return texts;
}

Status refuse_unsaved_node_changes(const fs::path& node_folder, std::string_view phrase) {
  const std::vector<std::string> changes = node_unsaved_changes(node_folder);
  if (changes.empty()) return ok();
  return Error(fmt::format(
      "{} has changes that are not saved ({}), and {} the saved source. Save first (the editor's "
      "Save, or `velmor draft <pipeline> --save`), then try again.",
      node_host::node_dir_display(node_folder), comma_joined(changes), phrase));
}

}  // namespace velmor::cli
