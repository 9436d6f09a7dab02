// Adding, removing and renaming nodes. A node is known by its id alone, so removing one joins the
// arrows around it up again and renaming one rewrites every place that names it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "manifest/registry.hpp"

namespace velmor {

// Takes the node out, joining the arrows into it to its one successor (or rubbing them out when
// it has none), and drops the variant settings that name it.
Result<std::string> edit_remove_node(std::string_view text, std::string_view id);

struct RenameOutcome {
  std::string text;
  std::size_t references = 0;  // arrows, settings, variant keys and the start rewritten
  std::size_t nodes = 0;       // nodes in which an arrow or setting was rewritten
};
// Gives the node a new id and rewrites every arrow, reference, expression, variant key and start
// that names it.
Result<RenameOutcome> edit_rename_node(std::string_view text, std::string_view old_id,
                                       std::string_view new_id, const ManifestRegistry& registry);

// One setting given when adding a node: a path and the value as typed.
using SettingText = std::pair<std::string, std::string>;
// Appends a new `[[node]]` block; the first node of a pipeline without `[flow]` becomes its start.
Result<std::string> edit_add_node(std::string_view text, std::string_view id, std::string_view type,
                                  const std::optional<std::string>& next,
                                  const std::vector<SettingText>& settings,
                                  const ManifestRegistry& registry);

}  // namespace velmor
