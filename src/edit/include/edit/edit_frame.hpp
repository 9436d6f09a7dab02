// What every in-place edit of `pipeline.toml` shares: opening the text, the node list, finding a
// node by its id, the refusals that name the nodes there are, which texts may be node ids, and
// the one order of a node's own keys.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "edit/edit_table.hpp"
#include "graph/node_id.hpp"
#include "manifest/registry.hpp"
#include "toml/document.hpp"

namespace velmor {

// An edit's answer where the edit reports whether anything changed.
struct EditOutcome {
  std::string text;
  bool changed = false;
};

// Parses the text for editing; a text that is not TOML gives the document's parse error.
Result<toml::Document> edit_open(std::string_view text);

// The sections of the `[[node]]` tables, in document order; "this pipeline has no [[node]]
// entries" when the root's `node` is missing or not a list of tables.
Result<std::vector<std::size_t>> edit_node_list(toml::Document& doc);
// The node sections without the refusal: empty when there is no list of tables.
std::vector<std::size_t> edit_node_sections(toml::Document& doc);
// A node table's `id` when it is a text.
std::optional<std::string> edit_node_id(toml::Document& doc, std::size_t section);
// The first node table whose `id` is exactly `id`.
std::optional<std::size_t> edit_find_node(toml::Document& doc, std::string_view id);
// The text ids of all nodes in document order, joined by ", ".
std::string edit_node_id_list(toml::Document& doc);
// "no node called `{id}`. This pipeline has: {ids}"
Error edit_no_node_error(std::string_view id, toml::Document& doc);
// Opens nothing: looks the node up, or gives the no-node refusal.
Result<std::size_t> edit_lookup_node(toml::Document& doc, std::string_view id);

// The rank of a node's own key: `id` 0, `type` 1, `label` 2, `enabled` 3, `next` 4, `outputs` 5,
// `params` 6, any other 7.
std::size_t node_key_rank(std::string_view key);
// Puts the node's own lines in the node key order (comment lines above a line move with it).
void node_key_order(toml::Document& doc, std::size_t section);

// The text of a node's `type` when it is a text, else the empty text.
std::string edit_node_type(toml::Document& doc, std::size_t section);

// The node's `params` as plain data (an empty table when it has none or they are not a table).
toml::Value edit_plain_params(toml::Document& doc, std::size_t section);

}  // namespace velmor
