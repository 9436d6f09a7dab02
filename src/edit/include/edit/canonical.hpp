// The one canonical text of `pipeline.toml`: what `fmt` writes and what comparisons and
// fingerprints read. It is the user's own text with a fixed list of changes made to it: the
// format version first, each node's keys and settings in their fixed orders, defaults left out,
// the default variant's values written into the nodes, decimals in the standard form, angles in
// range, LF line endings. Comments and everything else stay as written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "edit/edit_table.hpp"
#include "manifest/registry.hpp"

namespace velmor {

// The canonical text, or the parse error (under "parsing pipeline for formatting") or the
// refusal of a pipeline without `format_version`. Formatting a canonical text changes nothing.
Result<std::string> pipeline_format(std::string_view text, const ManifestRegistry& registry);

// Orders the keys of a table by their first place in `names` (keys not listed last, in their
// old order), also inside dotted sub-tables; gives whether the key order changed.
bool sort_keys_by_names(edit::TableRef table, const std::vector<std::string>& names);

// A node type's order of settings: its inputs' names, then each parameter's path up to its first
// `.`, in manifest order.
std::vector<std::string> declared_setting_order(const Manifest& manifest);

}  // namespace velmor
