// The cnn node's settings rewritten for a run's model: the model file, the class list from the
// project, the project's region for a node without one, and the shrink the model was trained at.
#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "cli/gym/gym_use.hpp"
#include "edit/edit_frame.hpp"
#include "edit/edit_table.hpp"
#include "gym/model_uses.hpp"
#include "manifest/manifest_query.hpp"
#include "toml/inline_text.hpp"

namespace velmor::cli {

namespace {

using edit::ChildKind;
using edit::TableRef;

// A plain value as a document value in the default written form, inline tables keeping their
// keys' order.
toml::Item item_of(const toml::Value& value) {
  InlineTextStyle style;
  style.sorted_keys = false;
  Result<toml::Document> doc = toml::parse_document("v = " + toml_inline_text(value, style));
  if (!doc.ok() || doc->root().entries.empty()) return toml::Item::string("");
  toml::Item item = doc->root().entries.front().value;
  item.decor = {};
  return item;
}

std::vector<std::string> with_name(std::vector<std::string> path, std::string name) {
  path.push_back(std::move(name));
  return path;
}

toml::Item inline_table_of(std::initializer_list<std::pair<std::string_view, toml::Item>> entries) {
  toml::Item table = toml::Item::inline_table();
  for (const auto& [key, value] : entries) table.set(key, value);
  edit::standard_inline_spacing(table);
  return table;
}

// Whether sections below the node have headers under its `params` (`[node.params.model]`).
bool has_params_headers(const toml::Document& doc, std::size_t node_section) {
  const std::vector<std::string> params = with_name(doc.sections()[node_section].path(), "params");
  for (std::size_t s = node_section + 1, end = doc.subtree_end(node_section); s < end; ++s) {
    if (toml::key_starts_with(doc.sections()[s].header, params)) return true;
  }
  return false;
}

// Settings written as dotted lines of the node (`params.image = ...`) moved into a `[node.params]`
// section right below the node, so that they and any `[node.params.x]` sections below read as one
// table.
TableRef dotted_params_to_section(toml::Document& doc, std::size_t node_section) {
  std::vector<toml::Entry>& lines = doc.sections()[node_section].entries;
  toml::Section section;
  section.type = toml::SectionType::Table;
  section.header = toml::make_key(with_name(doc.sections()[node_section].path(), "params"));
  for (auto line = lines.begin(); line != lines.end();) {
    if (line->key.size() < 2 || line->key.front().name != "params") {
      ++line;
      continue;
    }
    toml::Entry moved = std::move(*line);
    line = lines.erase(line);
    const std::optional<std::string> above = moved.key.front().decor.prefix;
    moved.key.erase(moved.key.begin());
    moved.key.front().decor.prefix = above;
    section.entries.push_back(std::move(moved));
  }
  return TableRef::section(doc, doc.insert_section(node_section + 1, std::move(section)));
}

// The node's `params` as a table of its own: an inline table becomes a `[node.params]` section
// with the same entries, a missing one an empty section.
Result<TableRef> params_section(toml::Document& doc, std::size_t node_section,
                                const std::string& id) {
  TableRef node = TableRef::section(doc, node_section);
  const ChildKind kind = node.kind("params");
  if (kind == ChildKind::Table) {
    std::optional<TableRef> params = node.table("params");
    if (params && !params->is_inline() && params->lines_section() == node_section &&
        has_params_headers(doc, node_section)) {
      return dotted_params_to_section(doc, node_section);
    }
    if (params && !params->is_inline()) return *params;
  }
  const toml::Item* value = node.value("params");
  if (kind == ChildKind::None) return node.add_section_table("params");
  if (value == nullptr || !value->is_inline_table()) {
    return Error(
        fmt::format("`{}`'s params are not a table. Write them as a [node.params] table.", id));
  }
  const std::vector<toml::Entry> entries = value->entries;
  // The comment lines above `params = { ... }` go above the new header.
  std::optional<std::string> above;
  for (const toml::Entry* line : node.own_entries()) {
    if (!line->key.empty() && line->key.front().name == "params") {
      above = line->key.front().decor.prefix;
    }
  }
  node.remove("params");
  TableRef params = TableRef::section(doc, node_section).add_section_table("params");
  if (above && !above->empty() && params.lines_section()) {
    doc.sections()[*params.lines_section()].prefix = "\n" + *above;
  }
  for (const toml::Entry& entry : entries) {
    toml::Item moved = entry.value;
    moved.decor = {};
    params.set_value_path(toml::key_names(entry.key), std::move(moved));
  }
  return params;
}

// The table under `name` for a new key, or a refusal when the setting holds something else.
Result<std::optional<TableRef>> sub_table(const TableRef& params, std::string_view name,
                                          const std::string& id, std::string_view key) {
  if (params.kind(name) == ChildKind::None) return std::optional<TableRef>();
  std::optional<TableRef> table = params.table(name);
  if (!table || params.kind(name) == ChildKind::TableArray) {
    return Error(fmt::format(
        "`{}.{}` is not a table, so it cannot take `{}`. Write it as a table, or remove it.", id,
        name, key));
  }
  return table;
}

Status set_in(TableRef& params, std::string_view name, std::string_view key, toml::Item value,
              const std::string& id) {
  VELMOR_TRY_ASSIGN(std::optional<TableRef> table, sub_table(params, name, id, key));
  if (table) {
    table->set_value(key, std::move(value));
  } else {
    params.set_value(name, inline_table_of({{key, std::move(value)}}));
  }
  return ok();
}

const toml::Value* at_path(const toml::Value& params, std::string_view path) {
  return params.is_table() ? setting_at(params, path) : nullptr;
}

// The other node tables whose `model.file` is exactly `file`: the first one's id, if any.
std::optional<std::string> other_reader_of(toml::Document& doc, std::size_t chosen,
                                           std::string_view file) {
  for (std::size_t s : edit_node_sections(doc)) {
    if (s == chosen) continue;
    const toml::Value params = edit_plain_params(doc, s);
    const toml::Value* other = at_path(params, "model.file");
    if (other != nullptr && other->is_string() && other->as_string() == file) {
      return edit_node_id(doc, s).value_or("");
    }
  }
  return std::nullopt;
}

// The model's file name: the project's, unless another node reads that file already; then the
// project's and the node's. The node's part must keep the file inside `models/`, and the second
// name must not be another node's model either.
Result<std::string> model_file_name(toml::Document& doc, std::size_t chosen, const std::string& id,
                                    const std::string& project) {
  const std::string first = fmt::format("models/{}.onnx", project);
  if (!other_reader_of(doc, chosen, first)) return first;
  const bool climbs = id.find_first_of("/\\") != std::string::npos || id == "..";
  if (climbs) {
    return Error(fmt::format(
        "the node id `{}` cannot go into a model file name: models/{}.{}.onnx would not lie in "
        "the inspection's models/. Nothing was written; give the node an id without `/`, `\\` "
        "or `..`.",
        id, project, id));
  }
  const std::string second = fmt::format("models/{}.{}.onnx", project, id);
  if (std::optional<std::string> other = other_reader_of(doc, chosen, second)) {
    return Error(fmt::format(
        "{} is already the model of node `{}`, and {} is another node's model too, so putting "
        "this model in would replace one of theirs. Nothing was written; point one of them at "
        "another file first.",
        second, *other, first));
  }
  return second;
}

}  // namespace

std::string threshold_text(double value) {
  double rounded = std::round(value * 1000.0) / 1000.0;
  if (rounded == 0.0) rounded = 0.0;
  return decimal_text(rounded);
}

Result<NodeRewrite> rewrite_cnn_node(toml::Document& doc, const std::string& id,
                                     const gym::GymProject& project, const toml::Value& record) {
  VELMOR_CHECK(edit_node_list(doc));
  std::optional<std::size_t> found = edit_find_node(doc, id);
  if (!found) return edit_no_node_error(id, doc);
  const std::size_t node = *found;
  const std::string type = edit_node_type(doc, node);
  if (type != "cnn") {
    return Error(fmt::format("`{}` is a {} node; a Gym model goes into a cnn node", id, type));
  }
  const TableRef node_table = TableRef::section(doc, node);
  if (node_table.kind("params") != ChildKind::None && !node_table.table("params")) {
    return Error(
        fmt::format("`{}`'s params are not a table. Write them as a [node.params] table.", id));
  }

  NodeRewrite out;
  VELMOR_TRY_ASSIGN(out.file, model_file_name(doc, node, id, project.name()));
  out.classes = gym::network_class_names(project);

  // What the node has now, before any change.
  const toml::Value old = edit_plain_params(doc, node);
  if (const toml::Value* file = at_path(old, "model.file"); file && file->is_string()) {
    out.before.file = file->as_string();
  }
  std::vector<std::pair<std::string, toml::Value>> colours;
  if (const toml::Value* list = at_path(old, "class"); list && list->is_array()) {
    const bool tables = std::all_of(list->as_array().begin(), list->as_array().end(),
                                    [](const toml::Value& v) { return v.is_table(); });
    for (const toml::Value& entry : tables ? list->as_array() : toml::Array{}) {
      std::optional<std::string> name = entry.as_table().find_text("name");
      if (!name) continue;
      out.before.classes.push_back(*name);
      if (const toml::Value* colour = entry.as_table().find("colour")) {
        colours.emplace_back(*name, *colour);
      }
    }
  }
  if (const toml::Value* t = at_path(old, "run.score_threshold")) {
    if (t->is_float()) out.before.threshold = t->as_float();
    if (t->is_integer()) out.before.threshold = static_cast<double>(t->as_integer());
  }
  std::int64_t old_shrink = 1;
  if (const toml::Value* s = at_path(old, "input.shrink"); s && s->is_integer()) {
    old_shrink = s->as_integer();
  }

  // The project's region, read before the document changes.
  std::optional<toml::Item> region;
  if (!at_path(old, "region")) {
    const std::filesystem::path gym_toml = project.folder / "gym.toml";
    VELMOR_TRY_ASSIGN(const std::string text, read_text_file(gym_toml));
    Result<toml::Document> parsed = toml::parse_document(text);
    if (!parsed.ok()) {
      return Error::caused_by(fmt::format("{} is not TOML", path_utf8(gym_toml)), parsed.error());
    }
    const toml::Value view = parsed->view();
    const toml::Value* table = view.as_table().find("region");
    std::optional<gym::InputSize> size = project.input_size();
    if (table != nullptr && table->is_table() && size) {
      region = item_of(*table);
      edit::standard_inline_spacing(*region);
      out.lines.push_back(
          fmt::format("{}.region\t(none) -> the project's, {}x{}", id, size->width, size->height));
    }
  }
  std::int64_t new_shrink = project.shrink;
  if (const toml::Value* s = at_path(record, "model.shrink"); s && s->is_integer()) {
    new_shrink = s->as_integer();
  }

  VELMOR_TRY_ASSIGN(TableRef params, params_section(doc, node, id));
  VELMOR_CHECK(set_in(params, "model", "file", toml::Item::string(out.file), id));

  std::vector<toml::Item> classes;
  for (std::size_t i = 0; i < out.classes.size(); ++i) {
    toml::Item entry = toml::Item::inline_table();
    entry.set("index", toml::Item::integer_value(static_cast<std::int64_t>(i)));
    entry.set("name", toml::Item::string(out.classes[i]));
    auto colour = std::find_if(colours.begin(), colours.end(),
                               [&](const auto& c) { return c.first == out.classes[i]; });
    if (colour != colours.end()) entry.set("colour", item_of(colour->second));
    edit::standard_inline_spacing(entry);
    classes.push_back(std::move(entry));
  }
  params.remove("class");
  VELMOR_TRY_ASSIGN(params, params_section(doc, node, id));
  params.set_value("class", toml::Item::array(std::move(classes)));

  if (region) params.set_value("region", std::move(*region));

  if (new_shrink >= 2) {
    VELMOR_CHECK(set_in(params, "input", "shrink", toml::Item::integer_value(new_shrink), id));
  } else if (std::optional<TableRef> input = params.table("input");
             input && params.kind("input") != ChildKind::TableArray) {
    input->remove("shrink");
  }
  const std::int64_t shown_new = std::max<std::int64_t>(new_shrink, 1);
  if (old_shrink != shown_new) {
    out.lines.push_back(fmt::format("{}.input.shrink\t{} -> {}", id, old_shrink, shown_new));
  }
  return out;
}

std::vector<std::string> still_needed(const toml::Document& edited, const std::string& id,
                                      const NodeRegistry& registry) {
  std::vector<std::string> out;
  auto type = registry.manifests.find("cnn");
  if (type == registry.manifests.end()) return out;
  const Manifest& manifest = type->second;
  toml::Value params;
  const toml::Value view = edited.view();
  if (const toml::Value* nodes = view.as_table().find("node"); nodes && nodes->is_array()) {
    for (const toml::Value& n : nodes->as_array()) {
      if (!n.is_table() || n.as_table().find_text("id") != id) continue;
      if (const toml::Value* p = n.as_table().find("params"); p && p->is_table()) params = *p;
      break;
    }
  }
  for (const InputDecl& input : manifest.input) {
    if (input.required && params.as_table().find(input.name) == nullptr) {
      out.push_back(fmt::format("`{}`, the picture it reads", input.name));
    }
  }
  // Required settings without a default, each named by its path cut before "[]", once.
  std::vector<std::pair<std::string, std::string>> unset;
  for (const ParamDecl& decl : manifest.param) {
    if (!decl.required || decl.default_) continue;
    const std::string name = decl.path.substr(0, decl.path.find("[]"));
    if (setting_at(params, name) != nullptr) continue;
    if (std::any_of(unset.begin(), unset.end(), [&](const auto& u) { return u.first == name; })) {
      continue;
    }
    unset.emplace_back(name, decl.type);
  }
  gym::backtick_names(unset, out);
  return out;
}

}  // namespace velmor::cli
