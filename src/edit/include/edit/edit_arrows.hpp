// Edits of a node's flow keys: drawing and rubbing out arrows (`next`), the flow's start,
// switching nodes on and off, and the answers a node works out (`outputs`).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "edit/edit_frame.hpp"
#include "manifest/registry.hpp"

namespace velmor {

// The node's branch names as its type declares them for its settings; empty for a node with one
// arrow out (also when its type is unknown).
std::vector<std::string> edit_branch_names(toml::Document& doc, std::size_t node,
                                           const ManifestRegistry& registry);

// Draws the arrow from `from` to `to`, into `from`'s `next` (one branch of it with `branch`).
Result<std::string> edit_connect(std::string_view text, std::string_view from, std::string_view to,
                                 const std::optional<std::string>& branch,
                                 const ManifestRegistry& registry);
// Rubs out the arrow out of `from` (all of them without `branch`).
Result<std::string> edit_set_next(std::string_view text, std::string_view from,
                                  const std::optional<std::string>& branch,
                                  const ManifestRegistry& registry);
// Makes the flow start at `node`.
Result<std::string> edit_set_start(std::string_view text, std::string_view node);
// Switches a node on (removing `enabled = false`) or off (`enabled = false`).
Result<EditOutcome> edit_set_enabled(std::string_view text, std::string_view node, bool on);
// Sets the node's `outputs` to the names, or removes it with none.
Result<std::string> edit_set_outputs(std::string_view text, std::string_view node,
                                     const std::optional<std::vector<std::string>>& names);

}  // namespace velmor
