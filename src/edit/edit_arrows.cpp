#include "edit/edit_arrows.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "manifest/manifest_query.hpp"

namespace velmor {
namespace {

using edit::ChildKind;
using edit::TableRef;

bool is_text(const toml::Item* item, std::string_view text) {
  return item && item->kind == toml::Kind::String && item->text == text;
}

}  // namespace

std::vector<std::string> edit_branch_names(toml::Document& doc, std::size_t node,
                                           const ManifestRegistry& registry) {
  const toml::Item* type = TableRef::section(doc, node).value("type");
  if (!type || type->kind != toml::Kind::String) return {};
  const Manifest* manifest = manifest_registry_get(registry, type->text);
  if (!manifest) return {};
  return manifest_branch_names(*manifest, edit_plain_params(doc, node));
}

Result<std::string> edit_connect(std::string_view text, std::string_view from, std::string_view to,
                                 const std::optional<std::string>& branch,
                                 const ManifestRegistry& registry) {
  VELMOR_TRY_ASSIGN(toml::Document doc, edit_open(text));
  if (!edit_find_node(doc, to))
    return Error(fmt::format("no node called `{}` to draw an arrow to. This pipeline has: {}", to,
                             edit_node_id_list(doc)));
  VELMOR_TRY_ASSIGN(std::size_t f, edit_lookup_node(doc, from));
  std::vector<std::string> names = edit_branch_names(doc, f, registry);
  TableRef node = TableRef::section(doc, f);
  if (branch) {
    if (names.empty())
      return Error(fmt::format("`{}` has no branch `{}`. It branches on: {}.", from, *branch,
                               "nothing -- it has one arrow out, so leave `--branch` off"));
    if (std::find(names.begin(), names.end(), *branch) == names.end())
      return Error(fmt::format("`{}` has no branch `{}`. It branches on: {}.", from, *branch,
                               join_texts(names, ", ")));
    if (node.kind("next") == ChildKind::None) node.set_value("next", toml::Item::inline_table());
    std::optional<TableRef> next = node.table("next");
    if (!next)
      return Error(fmt::format("`{}`'s `next` is neither a node id nor a table of branches", from));
    if (!is_text(next->value(*branch), to)) {
      if (next->kind(*branch) != ChildKind::None && next->kind(*branch) != ChildKind::Value)
        next->remove(*branch);
      next->set_value(*branch, toml::Item::string(std::string(to)));
    }
  } else {
    if (!names.empty())
      return Error(fmt::format(
          "`{}` branches, so an arrow out of it has to say which way: {}.\nAdd `--branch <name>`.",
          from, join_texts(names, " or ")));
    if (!is_text(node.value("next"), to)) {
      if (node.kind("next") != ChildKind::Value) node.remove("next");
      node.set_value("next", toml::Item::string(std::string(to)));
    }
  }
  node_key_order(doc, f);
  return doc.render();
}

Result<std::string> edit_set_next(std::string_view text, std::string_view from,
                                  const std::optional<std::string>& branch,
                                  const ManifestRegistry&) {
  VELMOR_TRY_ASSIGN(toml::Document doc, edit_open(text));
  VELMOR_CHECK(edit_node_list(doc));
  VELMOR_TRY_ASSIGN(std::size_t f, edit_lookup_node(doc, from));
  TableRef node = TableRef::section(doc, f);
  if (!branch) {
    node.remove("next");
  } else if (std::optional<TableRef> next = node.table("next")) {
    // A branch that `next` does not hold, or a `next` that is one node id, has nothing to rub out.
    if (next->kind(*branch) != ChildKind::None) {
      next->remove(*branch);
      if (std::optional<TableRef> left = TableRef::section(doc, f).table("next");
          !left || left->empty())
        TableRef::section(doc, f).remove("next");
    }
  }
  node_key_order(doc, f);
  return doc.render();
}

Result<std::string> edit_set_start(std::string_view text, std::string_view id) {
  VELMOR_TRY_ASSIGN(toml::Document doc, edit_open(text));
  std::string ids = edit_node_id_list(doc);
  if (ids.empty())
    return Error(fmt::format(
        "no node called `{}` for the flow to start at. This pipeline has no nodes yet; `velmor "
        "add` makes the first one, and it becomes the start",
        id));
  if (!edit_find_node(doc, id))
    return Error(fmt::format("no node called `{}` for the flow to start at. This pipeline has: {}",
                             id, ids));
  TableRef root = TableRef::root(doc);
  if (std::optional<TableRef> flow = root.table("flow")) {
    if (is_text(flow->value("start"), id)) return std::string(text);
    if (flow->kind("start") != ChildKind::None && flow->kind("start") != ChildKind::Value)
      flow->remove("start");
    flow->set_value("start", toml::Item::string(std::string(id)));
    return doc.render();
  }
  root.remove("flow");
  std::size_t first = edit_node_sections(doc).front();
  toml::Section flow;
  flow.type = toml::SectionType::Table;
  flow.header = toml::make_key({"flow"});
  flow.prefix = first > 1 || !doc.root().entries.empty() ? "\n" : "";
  toml::Entry start;
  start.key = toml::make_key({"start"});
  start.value = toml::Item::string(std::string(id));
  start.eol = "\n";
  flow.entries.push_back(std::move(start));
  doc.insert_section(first, std::move(flow));
  return doc.render();
}

Result<EditOutcome> edit_set_enabled(std::string_view text, std::string_view id, bool on) {
  VELMOR_TRY_ASSIGN(toml::Document doc, edit_open(text));
  VELMOR_CHECK(edit_node_list(doc));
  VELMOR_TRY_ASSIGN(std::size_t n, edit_lookup_node(doc, id));
  TableRef node = TableRef::section(doc, n);
  const toml::Item* enabled = node.value("enabled");
  bool is_off = enabled && enabled->kind == toml::Kind::Boolean && !enabled->boolean;
  if (on) {
    if (!is_off) return EditOutcome{std::string(text), false};
    node.remove("enabled");
    return EditOutcome{doc.render(), true};
  }
  if (is_off) return EditOutcome{std::string(text), false};
  if (node.kind("enabled") != ChildKind::None && node.kind("enabled") != ChildKind::Value)
    node.remove("enabled");
  node.set_value("enabled", toml::Item::boolean_value(false));
  node_key_order(doc, n);
  return EditOutcome{doc.render(), true};
}

Result<std::string> edit_set_outputs(std::string_view text, std::string_view id,
                                     const std::optional<std::vector<std::string>>& names) {
  VELMOR_TRY_ASSIGN(toml::Document doc, edit_open(text));
  VELMOR_CHECK(edit_node_list(doc));
  VELMOR_TRY_ASSIGN(std::size_t n, edit_lookup_node(doc, id));
  TableRef node = TableRef::section(doc, n);
  if (!names) {
    node.remove("outputs");
    return doc.render();
  }
  std::vector<toml::Item> items;
  for (const std::string& name : *names) items.push_back(toml::Item::string(name));
  if (node.kind("outputs") != ChildKind::None && node.kind("outputs") != ChildKind::Value)
    node.remove("outputs");
  node.set_value("outputs", toml::Item::array(std::move(items)));
  return doc.render();
}

}  // namespace velmor
