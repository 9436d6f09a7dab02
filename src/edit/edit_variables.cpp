/*
 * Declares, changes and removes the `variable` records of a pipeline's text. Each edit opens the
 * text as a document, works on that and renders it back, so a refusal returns an error and no
 * half-changed text. Removal first searches the `params` of the nodes for expressions that read
 * the variable, through values, sub-tables and arrays of tables, and goes ahead only when it finds
 * none.
 */
#include "edit/edit_variables.hpp"

#include <fmt/format.h>

#include "edit/edit_frame.hpp"
#include "edit/edit_params.hpp"
#include "expr/expr_parse.hpp"
#include "expr/expr_rewrite.hpp"

namespace velmor {
namespace {

using edit::ChildKind;
using edit::TableRef;

// Names are compared whole: head `var` with field `gain` makes `var.gain`, which matches neither
// `var.gain2` nor `var.gain.x`. Text that does not parse as an expression counts as a read only
// when it equals the name exactly.
bool text_reads(std::string_view text, std::string_view read_text) {
  if (text == read_text) return true;
  Result<Expression> parsed = expr_parse(text);
  if (!parsed.ok()) return false;
  for (const ExprReference& ref : expression_references(*parsed)) {
    std::string written = ref.head;
    for (const std::string& field : ref.fields) written += "." + field;
    if (written == read_text) return true;
  }
  return false;
}

// The search goes down through array items and inline table entries to any depth; a value that is
// no string and has neither gives false.
bool item_reads(const toml::Item& item, std::string_view read_text) {
  if (item.kind == toml::Kind::String) return text_reads(item.text, read_text);
  for (const toml::Item& inner : item.items)
    if (item_reads(inner, read_text)) return true;
  for (const toml::Entry& entry : item.entries)
    if (item_reads(entry.value, read_text)) return true;
  return false;
}

// A key of a variable table written anew in the default layout, in place or at the end.
void write_key(toml::Document& doc, std::size_t section, std::string_view key, toml::Item value) {
  for (toml::Entry& entry : doc.sections()[section].entries) {
    if (entry.key.size() == 1 && entry.key[0].name == key) {
      entry.key = toml::make_key({std::string(key)});
      entry.value = std::move(value);
      // The rewritten key may stand on a last line without an end, and further keys may be added
      // after it.
      if (entry.eol.empty()) entry.eol = "\n";
      return;
    }
  }
  doc.set(section, {std::string(key)}, std::move(value));
}

}  // namespace

// The dereferences below rest on `kind`: Value means that `value` finds an item, and Table that
// `table` gives a view. An inline table counts as a Value, so `item_reads` goes through it.
bool variable_read_in(const TableRef& table, std::string_view read_text) {
  for (const std::string& key : table.keys()) {
    switch (table.kind(key)) {
      case ChildKind::Value:
        if (item_reads(*table.value(key), read_text)) return true;
        break;
      case ChildKind::Table:
        if (variable_read_in(*table.table(key), read_text)) return true;
        break;
      case ChildKind::TableArray:
        for (std::size_t s : table.table_array(key))
          if (variable_read_in(TableRef::section(table.doc(), s), read_text)) return true;
        break;
      case ChildKind::None:
        break;
    }
  }
  return false;
}

Result<std::string> edit_set_variable(std::string_view text, std::string_view name,
                                      const std::optional<std::string>& type,
                                      const std::optional<std::string>& initial,
                                      Persistence persistent) {
  VELMOR_TRY_ASSIGN(toml::Document doc, edit_open(text));
  TableRef root = TableRef::root(doc);
  ChildKind kind = root.kind("variable");
  // A pipeline without any `variable` passes, as the first record is appended below.
  if (kind != ChildKind::None && kind != ChildKind::TableArray)
    return Error("this pipeline's `variable` is not a list of tables");
  std::optional<std::size_t> found;
  for (std::size_t s : root.table_array("variable")) {
    const toml::Item* n = TableRef::section(doc, s).value("name");
    if (n && n->kind == toml::Kind::String && n->text == name) {
      found = s;
      break;
    }
  }
  // Only a new record needs both; for an existing one, whichever is not given is left as it
  // stands.
  if (!found) {
    if (!type || !initial)
      return Error(fmt::format(
          "declaring `{}` needs a type and an initial value. The types are float, int, bool and "
          "string; the initial value is written in the type it was declared as.",
          name));
    found = doc.append_array_entry({"variable"});
    doc.set(*found, {"name"}, toml::Item::string(std::string(name)));
  }
  if (type) write_key(doc, *found, "type", toml::Item::string(*type));
  if (initial) {
    // A type given now wins over the one in the record. With neither, `word` stays empty and the
    // value is written as a string.
    std::string word;
    if (type) {
      word = *type;
    } else if (const toml::Item* t = TableRef::section(doc, *found).value("type");
               t && t->kind == toml::Kind::String) {
      word = t->text;
    }
    auto refuse = [&] {
      return Error(fmt::format("`{}` cannot be the initial value of `{}`, which is declared `{}`.",
                               *initial, name, word));
    };
    toml::Item value = toml::Item::string(*initial);
    // For these types the text has to read as a value of the type, or the edit is refused. An
    // `int` given as `3` goes through the parameter reader and does not stay the string item set
    // above.
    if (word == "int" || word == "float" || word == "bool") {
      ParamDecl decl;
      decl.path = std::string(name);
      decl.type = word == "float" ? "f64" : word;
      Result<toml::Item> read = param_value_from_text(*initial, decl, true);
      if (!read.ok()) return refuse();
      value = std::move(read).value();
    }
    write_key(doc, *found, "initial", std::move(value));
  }
  // False is stored by leaving the key out; any other setting leaves the record's line untouched.
  if (persistent == Persistence::set_true)
    write_key(doc, *found, "persistent", toml::Item::boolean_value(true));
  else if (persistent == Persistence::set_false)
    doc.remove(*found, {"persistent"});
  return doc.render();
}

Result<std::string> edit_remove_variable(std::string_view text, std::string_view name) {
  VELMOR_TRY_ASSIGN(toml::Document doc, edit_open(text));
  std::string read_text = "var." + std::string(name);
  std::string readers;
  for (std::size_t s : edit_node_sections(doc)) {
    TableRef node = TableRef::section(doc, s);
    std::optional<TableRef> params = node.table("params");
    if (!params || !variable_read_in(*params, read_text)) continue;
    // The ids are gathered so that the error can name all the readers found at once; a node
    // without an id shows as `?`.
    readers += (readers.empty() ? "" : ", ") + edit_node_id(doc, s).value_or("?");
  }
  if (!readers.empty())
    return Error(fmt::format(
        "`var.{}` is still read by {}. Removing it would leave those expressions naming nothing, "
        "which is a pipeline that will not load -- change them first.",
        name, readers));
  TableRef root = TableRef::root(doc);
  if (root.kind("variable") != ChildKind::TableArray)
    return Error("this pipeline declares no variables");
  bool removed = false;
  // Records that share the name all go. Removal shifts the indexes of later sections, so the list
  // is built again before the next one.
  for (;;) {
    std::optional<std::size_t> hit;
    for (std::size_t s : TableRef::root(doc).table_array("variable")) {
      const toml::Item* n = TableRef::section(doc, s).value("name");
      if (n && n->kind == toml::Kind::String && n->text == name) {
        hit = s;
        break;
      }
    }
    if (!hit) break;
    doc.remove_subtree(*hit);
    removed = true;
  }
  if (!removed) return Error(fmt::format("no variable called `{}`", name));
  return doc.render();
}

}  // namespace velmor
