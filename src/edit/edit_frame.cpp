#include "edit/edit_frame.hpp"

#include <fmt/format.h>

namespace velmor {

Result<toml::Document> edit_open(std::string_view text) {
  return toml::parse_document(text);
}

std::vector<std::size_t> edit_node_sections(toml::Document& doc) {
  edit::TableRef root = edit::TableRef::root(doc);
  if (root.kind("node") != edit::ChildKind::TableArray) return {};
  return root.table_array("node");
}

Result<std::vector<std::size_t>> edit_node_list(toml::Document& doc) {
  std::vector<std::size_t> nodes = edit_node_sections(doc);
  if (nodes.empty()) return Error("this pipeline has no [[node]] entries");
  return nodes;
}

std::optional<std::string> edit_node_id(toml::Document& doc, std::size_t section) {
  const toml::Item* id = edit::TableRef::section(doc, section).value("id");
  if (!id || id->kind != toml::Kind::String) return std::nullopt;
  return id->text;
}

std::optional<std::size_t> edit_find_node(toml::Document& doc, std::string_view id) {
  for (std::size_t s : edit_node_sections(doc)) {
    std::optional<std::string> node = edit_node_id(doc, s);
    if (node && *node == id) return s;
  }
  return std::nullopt;
}

std::string edit_node_id_list(toml::Document& doc) {
  std::string out;
  for (std::size_t s : edit_node_sections(doc)) {
    if (std::optional<std::string> id = edit_node_id(doc, s)) {
      if (!out.empty()) out += ", ";
      out += *id;
    }
  }
  return out;
}

Error edit_no_node_error(std::string_view id, toml::Document& doc) {
  return Error(
      fmt::format("no node called `{}`. This pipeline has: {}", id, edit_node_id_list(doc)));
}

Result<std::size_t> edit_lookup_node(toml::Document& doc, std::string_view id) {
  if (std::optional<std::size_t> s = edit_find_node(doc, id)) return *s;
  return edit_no_node_error(id, doc);
}

std::size_t node_key_rank(std::string_view key) {
  static const std::string_view order[] = {"id",   "type",    "label", "enabled",
                                           "next", "outputs", "params"};
  for (std::size_t i = 0; i < 7; ++i)
    if (order[i] == key) return i;
  return 7;
}

void node_key_order(toml::Document& doc, std::size_t section) {
  edit::TableRef::section(doc, section).sort_lines([](std::size_t, std::string_view key) {
    return node_key_rank(key);
  });
}

std::string edit_node_type(toml::Document& doc, std::size_t section) {
  const toml::Item* type = edit::TableRef::section(doc, section).value("type");
  if (!type || type->kind != toml::Kind::String) return {};
  return type->text;
}

toml::Value edit_plain_params(toml::Document& doc, std::size_t node) {
  std::vector<std::size_t> nodes = edit_node_sections(doc);
  std::size_t k = 0;
  while (k < nodes.size() && nodes[k] != node) ++k;
  toml::Value view = doc.view();
  const toml::Value* list = view.as_table().find("node");
  if (!list || !list->is_array() || k >= list->as_array().size()) return toml::Value();
  const toml::Value& table = list->as_array()[k];
  const toml::Value* params = table.is_table() ? table.as_table().find("params") : nullptr;
  return params && params->is_table() ? *params : toml::Value();
}

}  // namespace velmor
