/*
 * Renames a node in the pipeline, then in the views and the layout that mention it. Two callbacks
 * go to run_edit_cycle: `edit` makes the new pipeline text and the line that reports it, and
 * `follow` updates the other files and returns text about the views.
 */
#include "cli/edit/rename_command.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "base/text.hpp"
#include "cli/edit/edit_cycle.hpp"
#include "cli/edit/layout_sidecar.hpp"
#include "cli/edit/view_files.hpp"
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

}  // namespace

Result<int> rename_command(Words words) {
  if (words.size() < 3) return usage_error_str("rename needs <pipeline> <old> <new>");
  VELMOR_CHECK(reject_extra_args_from(words, 3));
  // Both ids are references into `words`, which stays alive and unchanged while the callbacks use
  // them.
  const std::string& old_id = words[1];
  const std::string& new_id = words[2];
  // The screens and the layout follow only once the pipeline itself is written.
  const auto follow = [&](const fs::path& pipeline) -> Result<std::string> {
    // The views go first; if they fail, the callback returns before the layout is touched.
    VELMOR_TRY_ASSIGN(const ViewRenameCounts views, rename_in_views(pipeline, old_id, new_id));
    VELMOR_CHECK(rename_in_layout(pipeline, old_id, new_id));
    // When no view was changed the text is empty. Otherwise it starts with a separator, so that it
    // can follow the line from `edit`.
    if (views.views == 0) return std::string();
    return " · " + counted(views.bindings, "binding") + " in " + counted(views.views, "view");
  };
  const auto edit = [&](const EditInput& in) -> Result<EditAnswer> {
    VELMOR_TRY_ASSIGN(RenameOutcome renamed,
                      edit_rename_node(in.text, old_id, new_id, in.registry->manifests));
    // With three references in one node this reads "renamed cam → top · 3 references in 1 node".
    std::string line = "renamed " + old_id + " → " + new_id + " · " +
                       counted(renamed.references, "reference") + " in " +
                       counted(renamed.nodes, "node");
    return EditAnswer{std::move(renamed.text), "renaming `" + old_id + "` to `" + new_id + "`",
                      std::move(line)};
  };
  return run_edit_cycle(words[0], true, edit, follow);
}

}  // namespace velmor::cli
