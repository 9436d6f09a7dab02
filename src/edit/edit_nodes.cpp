#include "edit/edit_nodes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "edit/canonical.hpp"
#include "edit/doc_helpers.hpp"
#include "edit/edit_frame.hpp"
#include "edit/edit_params.hpp"
#include "expr/expr_parse.hpp"
#include "expr/expr_rewrite.hpp"
#include "manifest/manifest_query.hpp"

namespace velmor {
namespace {

using edit::ChildKind;
using edit::TableRef;

// The node part of a path: up to its first `.` or `[`.
std::string_view node_part(std::string_view path) {
  return path.substr(0, std::min(path.find('.'), path.find('[')));
}

// The node ids an arrow table names.
std::vector<std::string> arrow_targets(const TableRef& node) {
  std::vector<std::string> out;
  if (const toml::Item* next = node.value("next"); next && next->kind == toml::Kind::String) {
    out.push_back(next->text);
    return out;
  }
  if (std::optional<TableRef> table = node.table("next")) {
    for (const std::string& key : table->keys())
      if (const toml::Item* v = table->value(key); v && v->kind == toml::Kind::String)
        out.push_back(v->text);
  }
  return out;
}

// The `set` tables of all variants.
std::vector<TableRef> variant_sets(toml::Document& doc) {
  std::vector<TableRef> out;
  TableRef root = TableRef::root(doc);
  if (root.kind("variant") != ChildKind::TableArray) return out;
  for (std::size_t s : root.table_array("variant"))
    if (std::optional<TableRef> set = TableRef::section(doc, s).table("set")) out.push_back(*set);
  return out;
}

}  // namespace

Result<std::string> edit_remove_node(std::string_view text, std::string_view id) {
  VELMOR_TRY_ASSIGN(toml::Document doc, edit_open(text));
  for (TableRef set : variant_sets(doc))
    for (const std::string& key : set.keys())
      if (node_part(key) == id) set.remove(key);
  VELMOR_TRY_ASSIGN(std::vector<std::size_t> nodes, edit_node_list(doc));
  // Every lookup takes the first node with the id, so that removal and the other edits agree.
  std::optional<std::size_t> target = edit_find_node(doc, id);
  if (!target) return Error(fmt::format("no node called `{}`", id));

  std::optional<std::string> successor;
  {
    TableRef removed = TableRef::section(doc, *target);
    std::vector<std::string> targets = arrow_targets(removed);
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    if (targets.size() == 1) successor = targets.front();
  }
  for (std::size_t s : nodes) {
    if (s == *target) continue;
    TableRef node = TableRef::section(doc, s);
    if (toml::Item* next = node.value("next"); next && next->kind == toml::Kind::String) {
      if (next->text != id) continue;
      if (successor)
        next->replace_keep_decor(toml::Item::string(*successor));
      else
        node.remove("next");
      continue;
    }
    std::optional<TableRef> table = node.table("next");
    if (!table) continue;
    bool named = false;
    for (const std::string& key : table->keys()) {
      toml::Item* v = table->value(key);
      if (!v || v->kind != toml::Kind::String || v->text != id) continue;
      named = true;
      if (successor)
        v->replace_keep_decor(toml::Item::string(*successor));
      else
        TableRef::section(doc, s).table("next")->remove(key);
    }
    if (named && !successor) {
      std::optional<TableRef> left = TableRef::section(doc, s).table("next");
      if (!left || left->empty()) TableRef::section(doc, s).remove("next");
    }
  }
  doc.remove_subtree(*target);

  TableRef root = TableRef::root(doc);
  if (std::optional<TableRef> flow = root.table("flow")) {
    if (toml::Item* start = flow->value("start");
        start && start->kind == toml::Kind::String && start->text == id) {
      if (successor)
        start->replace_keep_decor(toml::Item::string(*successor));
      else
        root.remove("flow");
    }
  }
  return doc.render();
}

namespace {

struct Renamer {
  std::string_view old_id;
  std::string_view new_id;
  std::size_t count = 0;

  void reference(toml::Item* value) {
    if (!value || value->kind != toml::Kind::String) return;
    std::string_view text = value->text;
    if (node_part(text) != old_id) return;
    std::string renamed = std::string(new_id) + std::string(text.substr(old_id.size()));
    value->replace_keep_decor(toml::Item::string(std::move(renamed)));
    ++count;
  }
  void expression(toml::Item* value) {
    if (!value || value->kind != toml::Kind::String) return;
    Result<Expression> parsed = expr_parse(value->text);
    if (!parsed.ok()) return;
    std::optional<std::string> renamed = expression_rename_node(*parsed, old_id, new_id);
    if (!renamed) return;
    value->replace_keep_decor(toml::Item::string(std::move(*renamed)));
    ++count;
  }
  // `relative_to` and `replicate` wherever they stand inside a value.
  void anchors_in(toml::Item& value) {
    for (toml::Item& item : value.items) anchors_in(item);
    for (toml::Entry& entry : value.entries) {
      const std::string& key = entry.key.back().name;
      if ((key == "relative_to" || key == "replicate") && entry.value.kind == toml::Kind::String)
        reference(&entry.value);
      else
        anchors_in(entry.value);
    }
  }
  void anchors_in(const TableRef& table) {
    for (const std::string& key : table.keys()) {
      switch (table.kind(key)) {
        case ChildKind::Value: {
          toml::Item* v = table.value(key);
          if ((key == "relative_to" || key == "replicate") && v->kind == toml::Kind::String)
            reference(v);
          else
            anchors_in(*v);
          break;
        }
        case ChildKind::Table:
          anchors_in(*table.table(key));
          break;
        case ChildKind::TableArray:
          for (std::size_t s : table.table_array(key))
            anchors_in(TableRef::section(table.doc(), s));
          break;
        case ChildKind::None:
          break;
      }
    }
  }
};

// The value at a dotted path inside a table, through tables and inline tables.
toml::Item* value_at(TableRef table, std::string_view path) {
  std::size_t dot = path.find('.');
  if (dot == std::string_view::npos) return table.value(path);
  std::optional<TableRef> inner = table.table(path.substr(0, dot));
  return inner ? value_at(*inner, path.substr(dot + 1)) : nullptr;
}

void rename_declared(Renamer& r, TableRef params, const Manifest& manifest) {
  for (const InputDecl& in : manifest.input) {
    toml::Item* v = value_at(params, in.name);
    if (!v) continue;
    if (v->kind == toml::Kind::Array)
      for (toml::Item& item : v->items) r.reference(&item);
    else
      r.reference(v);
  }
  for (const ParamDecl& decl : manifest.param) {
    if (!decl.entry.empty()) {
      std::vector<const EntryDecl*> columns;
      for (const EntryDecl& e : decl.entry)
        if (e.type == "reference" || e.type == "expression") columns.push_back(&e);
      if (columns.empty()) continue;
      auto row = [&](toml::Item* value, auto&& get) {
        (void)value;
        for (const EntryDecl* c : columns) {
          toml::Item* cell = get(c->name);
          if (c->type == "reference")
            r.reference(cell);
          else
            r.expression(cell);
        }
      };
      if (toml::Item* list = value_at(params, decl.path); list && list->kind == toml::Kind::Array) {
        for (toml::Item& item : list->items)
          if (item.is_inline_table())
            row(&item, [&](const std::string& name) { return item.find(name); });
        continue;
      }
      std::size_t dot = decl.path.rfind('.');
      TableRef parent = params;
      if (dot != std::string::npos) {
        toml::Item* probe = nullptr;
        (void)probe;
        std::optional<TableRef> p = params;
        std::string_view head = std::string_view(decl.path).substr(0, dot);
        std::size_t start = 0;
        while (p && start <= head.size()) {
          std::size_t d = head.find('.', start);
          p = p->table(head.substr(start, d - start));
          if (d == std::string_view::npos) break;
          start = d + 1;
        }
        if (!p) continue;
        parent = *p;
      }
      std::string last = dot == std::string::npos ? decl.path : decl.path.substr(dot + 1);
      for (std::size_t s : parent.table_array(last)) {
        TableRef t = TableRef::section(params.doc(), s);
        row(nullptr, [&](const std::string& name) { return t.value(name); });
      }
      continue;
    }
    if (decl.type == "expression")
      r.expression(value_at(params, decl.path));
    else if (decl.reference)
      r.reference(value_at(params, decl.path));
  }
}

}  // namespace

Result<RenameOutcome> edit_rename_node(std::string_view text, std::string_view old_id,
                                       std::string_view new_id, const ManifestRegistry& registry) {
  if (new_id == old_id) return Error(fmt::format("`{}` is already its own name", old_id));
  VELMOR_CHECK(valid_node_id(new_id));
  VELMOR_TRY_ASSIGN(toml::Document doc, edit_open(text));
  VELMOR_TRY_ASSIGN(std::vector<std::size_t> nodes, edit_node_list(doc));
  bool found = false;
  for (std::size_t s : nodes) {
    std::optional<std::string> id = edit_node_id(doc, s);
    if (id && *id == new_id)
      return Error(fmt::format(
          "a node called `{}` already exists. Renaming onto it would silently merge two nodes' "
          "references into one, which is the kind of edit that looks right in a diff and is not.",
          new_id));
    found = found || (id && *id == old_id);
  }
  if (!found) return edit_no_node_error(old_id, doc);

  RenameOutcome out;
  Renamer r{old_id, new_id};
  for (std::size_t s : nodes) {
    TableRef node = TableRef::section(doc, s);
    if (toml::Item* id = node.value("id");
        id && id->kind == toml::Kind::String && id->text == old_id)
      *id = toml::Item::string(std::string(new_id));
    std::size_t before = r.count;
    if (toml::Item* next = node.value("next"); next && next->kind == toml::Kind::String) {
      if (replace_name_keep_decor(old_id, new_id, *next)) ++r.count;
    } else if (std::optional<TableRef> table = node.table("next")) {
      for (const std::string& key : table->keys())
        if (toml::Item* v = table->value(key); v && replace_name_keep_decor(old_id, new_id, *v))
          ++r.count;
    }
    std::optional<TableRef> params = node.table("params");
    if (params) {
      std::string type = edit_node_type(doc, s);
      if (const Manifest* m = node.value("type") && node.value("type")->kind == toml::Kind::String
                                  ? manifest_registry_get(registry, type)
                                  : nullptr)
        rename_declared(r, *params, *m);
      r.anchors_in(*params);
    }
    if (r.count != before) {
      out.references += r.count - before;
      ++out.nodes;
    }
  }
  // Variant keys are written anew: `cam.exposure` becomes `camera.exposure`.
  for (const TableRef& set : variant_sets(doc)) {
    for (toml::Entry* entry : set.own_entries()) {
      toml::KeyPart& key = entry->key.back();
      std::size_t dot = key.name.find('.');
      if (dot == std::string::npos || std::string_view(key.name).substr(0, dot) != old_id) continue;
      key.name = std::string(new_id) + key.name.substr(dot);
      key.raw.clear();
      ++out.references;
    }
  }
  if (std::optional<TableRef> flow = TableRef::root(doc).table("flow"))
    if (toml::Item* start = flow->value("start");
        start && replace_name_keep_decor(old_id, new_id, *start))
      ++out.references;
  out.text = doc.render();
  return out;
}

Result<std::string> edit_add_node(std::string_view text, std::string_view id, std::string_view type,
                                  const std::optional<std::string>& next,
                                  const std::vector<SettingText>& settings,
                                  const ManifestRegistry& registry) {
  VELMOR_CHECK(valid_node_id(id));
  VELMOR_TRY_ASSIGN(toml::Document doc, edit_open(text));
  const Manifest* manifest = manifest_registry_get(registry, type);
  if (!manifest) return Error(fmt::format("no node type `{}`. `velmor types` lists them", type));
  TableRef root = TableRef::root(doc);
  ChildKind node_kind = root.kind("node");
  bool has_nodes = node_kind == ChildKind::TableArray && !root.table_array("node").empty();
  if (!has_nodes && root.kind("flow") == ChildKind::None) {
    toml::Section flow;
    flow.type = toml::SectionType::Table;
    flow.header = toml::make_key({"flow"});
    toml::Entry start;
    start.key = toml::make_key({"start"});
    start.value = toml::Item::string(std::string(id));
    start.eol = "\n";
    flow.entries.push_back(std::move(start));
    doc.insert_section(doc.sections().size(), std::move(flow));
  }
  if (node_kind != ChildKind::None && node_kind != ChildKind::TableArray)
    return Error("this pipeline's `node` is not a list of tables");
  if (edit_find_node(doc, id))
    return Error(fmt::format(
        "this pipeline already has a node called `{}`. Ids are the only identity a node has, so "
        "they have to be unique: choose another id",
        id));
  std::size_t at = doc.append_array_entry({"node"});
  doc.set(at, {"id"}, toml::Item::string(std::string(id)));
  doc.set(at, {"type"}, toml::Item::string(std::string(type)));
  if (next) doc.set(at, {"next"}, toml::Item::string(*next));
  TableRef params = TableRef::implicit(doc, at, {"node", "params"});
  auto no_names = [](std::string_view) { return std::vector<std::string>{}; };
  for (const auto& [path, value_text] : settings) {
    std::optional<ParamDecl> decl = manifest_setting_decl(*manifest, path);
    if (!decl) {
      std::string names;
      for (const std::string& n : manifest_param_list(*manifest))
        names += (names.empty() ? "" : ", ") + n;
      return Error(fmt::format("`{}` has no parameter `{}`. It declares: {}.", type, path, names));
    }
    VELMOR_TRY_ASSIGN(toml::Item value,
                      param_value_from_text(value_text, *decl, decl->path == path));
    std::optional<TableRef> current = TableRef::section(doc, at).table("params");
    VELMOR_CHECK(set_param_at_path(current.value_or(params), path, std::move(value), no_names));
  }
  if (std::optional<TableRef> made = TableRef::section(doc, at).table("params"))
    sort_keys_by_names(*made, declared_setting_order(*manifest));
  return doc.render();
}

}  // namespace velmor
