/*
 * Sets or removes one parameter of a node in a TOML text, updating existing entries in place where
 * their form allows it. Both entry points open the text, note which inputs apply, change `params`,
 * prune inputs that stopped applying, and render the document again. Setting first turns the value
 * text into a TOML item and checks it against the declaration, then walks the dotted path and
 * writes the item in the form the table there already uses. The helpers work through TableRef
 * views of one shared document, and a removal can move its sections, so views are looked up again
 * after changes. The list of applicable inputs must be taken before the change, because pruning
 * compares it with the list afterwards.
 */
#include "edit/edit_params.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "edit/edit_records.hpp"
#include "manifest/manifest_query.hpp"
#include "value/setting_refusals.hpp"

namespace velmor {
namespace {

using edit::ChildKind;
using edit::TableRef;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads an optional sign followed by decimal digits and nothing else. An empty text, a lone sign,
// a second sign as in `--5`, or a number outside 64 bits gives nullopt.
std::optional<std::int64_t> whole_number(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  for (std::size_t k = i; k < text.size(); ++k)
    if (!is_digit(text[k])) return std::nullopt;
  // std::from_chars accepts a leading minus but not a plus, so the text is rebuilt with just the
  // minus: `+12` is read as `12`, `-12` as `-12`. Keeping the minus in the digits also lets the
  // smallest 64-bit value through, which negating afterwards would not.
  std::string digits = (negative ? "-" : "") + std::string(text.substr(i));
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// Checks the form by hand before converting, since strtod alone would also take hexadecimal,
// leading blanks and trailing junk. `5.`, `.5` and `1e-3` pass; `.`, `1e` and `1.5x` do not.
std::optional<double> decimal_number(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string_view body = text.substr(i);
  if (ascii_equal_ignoring_case(body, "inf") || ascii_equal_ignoring_case(body, "infinity"))
    return negative ? -INFINITY : INFINITY;
  if (ascii_equal_ignoring_case(body, "nan")) return negative ? -NAN : NAN;
  // `digits` counts both sides of the point, so one digit on either side is enough, while a bare
  // point leaves it at 0 and is refused below.
  std::size_t k = 0, digits = 0;
  while (k < body.size() && is_digit(body[k])) ++k, ++digits;
  if (k < body.size() && body[k] == '.') {
    ++k;
    while (k < body.size() && is_digit(body[k])) ++k, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (k < body.size() && (body[k] == 'e' || body[k] == 'E')) {
    ++k;
    if (k < body.size() && (body[k] == '+' || body[k] == '-')) ++k;
    std::size_t exp = 0;
    while (k < body.size() && is_digit(body[k])) ++k, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (k != body.size()) return std::nullopt;
  // strtod needs a terminated string, which a string_view does not promise. The copy still has its
  // sign, so `negative` matters only for the infinity and NaN cases above.
  std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

// An empty array gives false, so it is written as a plain value: there would be no record to give
// a section to.
bool is_list_of_records(const toml::Item& value) {
  if (value.kind != toml::Kind::Array || value.items.empty()) return false;
  for (const toml::Item& item : value.items)
    if (!item.is_inline_table()) return false;
  return true;
}

// The plain form compared with the declared values in edit_set_param: a string without quotes, an
// integer 3 as `3`. Arrays, tables and other kinds give an empty text.
std::string value_text_form(const toml::Item& v) {
  switch (v.kind) {
    case toml::Kind::String:
      return v.text;
    case toml::Kind::Integer:
      return std::to_string(v.integer);
    case toml::Kind::Float:
      return number_text(v.number);
    case toml::Kind::Boolean:
      return v.boolean ? "true" : "false";
    default:
      return {};
  }
}

// A table written on one line, as an inline table would be.
std::string inline_text(const TableRef& table) {
  // Nested tables recurse, and arrays of tables become bracketed lists. `first` picks the
  // separators, so two keys give `{ a = 1, b = 2 }` and a table without keys gives `{}`.
  std::string out = "{";
  bool first = true;
  for (const std::string& key : table.keys()) {
    std::string body;
    switch (table.kind(key)) {
      case ChildKind::Value:
        body = table.value(key)->render();
        break;
      case ChildKind::Table:
        body = inline_text(*table.table(key));
        break;
      case ChildKind::TableArray: {
        body = "[";
        bool f = true;
        for (std::size_t s : table.table_array(key)) {
          body += (f ? "" : ", ") + inline_text(TableRef::section(table.doc(), s));
          f = false;
        }
        body += "]";
        break;
      }
      case ChildKind::None:
        continue;
    }
    out += (first ? " " : ", ") + toml::key_text({key}) + " = " + body;
    first = false;
  }
  return out + (first ? "}" : " }");
}

// A table in its section form: its lines of keys and values.
std::string section_text(const TableRef& table) {
  std::string out;
  for (const std::string& key : table.keys()) {
    if (table.kind(key) == ChildKind::Value)
      out += toml::key_text({key}) + " = " + table.value(key)->render() + "\n";
    else if (table.kind(key) == ChildKind::Table)
      out += toml::key_text({key}) + " = " + inline_text(*table.table(key)) + "\n";
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// What a path in `params` holds, as report text.
std::optional<std::string> text_at_path(const TableRef& params,
                                        const std::vector<std::string>& parts) {
  // `parts` must not be empty, because its last element is read below. A step on the way that is
  // missing or is not a table ends the search with nullopt.
  TableRef cur = params;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::optional<TableRef> next = cur.table(parts[i]);
    if (!next) return std::nullopt;
    cur = *next;
  }
  const std::string& last = parts.back();
  switch (cur.kind(last)) {
    case ChildKind::Value:
      return edit::trimmed_render(*cur.value(last));
    case ChildKind::Table:
      return inline_text(*cur.table(last));
    case ChildKind::TableArray: {
      std::string out = "[";
      bool f = true;
      for (std::size_t s : cur.table_array(last)) {
        out += (f ? "" : ", ") + inline_text(TableRef::section(cur.doc(), s));
        f = false;
      }
      return out + "]";
    }
    case ChildKind::None:
      return std::nullopt;
  }
  return std::nullopt;
}

// Removes the path's parts from the table; tables the removal empties go too. Gives the text of
// what was removed.
std::optional<std::string> remove_param_path(TableRef item, const std::vector<std::string>& parts,
                                             std::size_t from = 0) {
  // `from` is the depth reached in `parts`: the function calls itself one table deeper until it
  // stands at the table holding the last part, then removes that key there.
  if (from >= parts.size()) return std::nullopt;
  const std::string& first = parts[from];
  if (from + 1 == parts.size()) {
    // The text has to be taken before the removal, since the entry it is rendered from is gone
    // afterwards.
    std::optional<std::string> text;
    switch (item.kind(first)) {
      case ChildKind::Value:
        text = edit::trimmed_render(*item.value(first));
        break;
      case ChildKind::Table:
        text = section_text(*item.table(first));
        break;
      case ChildKind::TableArray:
        text = text_at_path(item, {first});
        break;
      case ChildKind::None:
        return std::nullopt;
    }
    item.remove(first);
    // If the removed entry was the last one, its neighbour now stands before the closing brace and
    // needs the space there: `{ a = 1, b = 2 }` without `b` becomes `{ a = 1 }`.
    if (item.is_inline() && !item.inline_item()->entries.empty())
      item.inline_item()->entries.back().value.decor.suffix = " ";
    return text;
  }
  std::optional<TableRef> inner = item.table(first);
  if (!inner) return std::nullopt;
  std::optional<std::string> removed = remove_param_path(*inner, parts, from + 1);
  // On the way back up, the table is looked up again because the inner removal may have moved or
  // dropped it. Removing `a.b.c` where `c` was alone takes `b` and then `a` with it; the table
  // passed in first is left to the caller, even when empty.
  if (std::optional<TableRef> again = item.table(first); again && again->empty())
    item.remove(first);
  return removed;
}

}  // namespace

// Clears the kept source spelling of strings at every depth, through array items and table entries
// alike, so the value carries just their content.
void fresh_strings(toml::Item& value) {
  if (value.kind == toml::Kind::String) value.raw.clear();
  for (toml::Item& item : value.items) fresh_strings(item);
  for (toml::Entry& entry : value.entries) fresh_strings(entry.value);
}

// With `exact` the declared type decides how the text is read: for a string parameter `5` stays
// the string `5`, and for an integer one `abc` is an error. Otherwise, or for a type not named
// here, the text is read as TOML.
Result<toml::Item> param_value_from_text(std::string_view text, const ParamDecl& decl, bool exact) {
  if (exact) {
    const std::string& t = decl.type;
    if (t == "int" || t == "u32" || t == "i32" || t == "u64" || t == "i64") {
      std::optional<std::int64_t> v = whole_number(text);
      if (!v) return not_whole_number_error(decl.path, text);
      return toml::Item::integer_value(*v);
    }
    if (t == "f32" || t == "f64") {
      std::optional<double> v = decimal_number(text);
      if (!v) return not_number_error(decl.path, text);
      return toml::Item::float_value(*v);
    }
    if (t == "bool") {
      if (text == "true") return toml::Item::boolean_value(true);
      if (text == "false") return toml::Item::boolean_value(false);
      return not_bool_error(decl.path, text);
    }
    if (t == "enum" || t == "string" || t == "field_name" || t == "expression")
      return toml::Item::string(std::string(text));
  }
  std::string doc_text = "x = " + std::string(text);
  // The plain string is the fallback when the text does not parse: `[1, 2]` becomes an array,
  // while a bare word such as `hello` is not valid TOML and stays a string.
  toml::Item value = toml::Item::string(std::string(text));
  if (auto doc = toml::Document::parse(doc_text); doc.ok()) {
    if (const toml::Entry* x = doc->root().find({"x"})) {
      value = x->value;
      // Drops the spacing and comments picked up from the temporary `x = ...` line, so they do not
      // travel into the edited document.
      value.decor = {};
    }
  }
  fresh_strings(value);
  return value;
}

// Lists the next key after `prefix` in each matching declared name, inputs before parameters,
// without repeats. With prefix `a.`, the names `a.b.c`, `a.b.d` and `a.e` give `b`, `e`. The
// prefix must end in a dot or be empty, otherwise `a` would also match `ab`.
std::vector<std::string> declared_child_names(const Manifest& manifest, std::string_view prefix) {
  std::vector<std::string> out;
  auto take = [&](const std::string& name) {
    if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return;
    std::string rest = name.substr(prefix.size());
    rest = rest.substr(0, rest.find('.'));
    if (std::find(out.begin(), out.end(), rest) == out.end()) out.push_back(rest);
  };
  for (const InputDecl& in : manifest.input) take(in.name);
  for (const ParamDecl& p : manifest.param) take(p.path);
  return out;
}

// Gives the index in `existing` where `key` belongs, or nullopt when no place follows from the
// declared order: the key is undeclared, none of the existing keys is declared, or those that are
// stand out of order. Callers then append.
std::optional<std::size_t> declared_position(const std::vector<std::string>& existing,
                                             std::string_view key,
                                             const std::vector<std::string>& declared) {
  auto place = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < declared.size(); ++i)
      if (declared[i] == name) return i;
    return std::nullopt;
  };
  std::optional<std::size_t> mine = place(key);
  if (!mine) return std::nullopt;
  std::optional<std::size_t> last;
  bool any = false;
  for (const std::string& k : existing) {
    std::optional<std::size_t> p = place(k);
    if (!p) continue;
    // One pair out of declared order is enough to give up, since the table then follows an order
    // of its own.
    if (last && *p < *last) return std::nullopt;
    last = p;
    any = true;
  }
  if (!any) return std::nullopt;
  // Scanning from the end finds the last key declared before this one. With declared `a, b, c, d`
  // and existing `a, x, d`, key `c` skips `d` and the undeclared `x`, stops at `a` and gets index
  // 1. If no key is declared earlier, the new one goes first.
  for (std::size_t i = existing.size(); i-- > 0;) {
    std::optional<std::size_t> p = place(existing[i]);
    if (p && *p < *mine) return i + 1;
  }
  return 0;
}

// Adds an entry to an inline table at its declared place, or at the end when declared_position
// gives none. It does not look for an entry already stored under `key`.
void insert_in_declared_order(toml::Item& table, std::string_view key, toml::Item value,
                              const std::vector<std::string>& declared) {
  std::vector<std::string> keys;
  // A dotted entry counts by its first part, and one key is pushed per entry, so positions in
  // `keys` are also positions in `table.entries`.
  for (const toml::Entry& e : table.entries) keys.push_back(e.key.front().name);
  std::optional<std::size_t> at = declared_position(keys, key, declared);
  std::vector<toml::Entry> tail;
  if (at) {
    tail.assign(std::make_move_iterator(table.entries.begin() + static_cast<std::ptrdiff_t>(*at)),
                std::make_move_iterator(table.entries.end()));
    table.entries.resize(*at);
  }
  toml::Entry entry;
  entry.key = toml::make_key({std::string(key)});
  entry.value = std::move(value);
  entry.value.decor.prefix = " ";
  table.entries.push_back(std::move(entry));
  for (toml::Entry& e : tail) table.entries.push_back(std::move(e));
  // The new entry may have changed which one is last, so the spacing is set afresh: nothing before
  // a comma and one space before the closing brace.
  for (toml::Entry& e : table.entries) e.value.decor.suffix = "";
  table.entries.back().value.decor.suffix = " ";
  table.trailing.clear();
}

// Writes the entries of an inline table (their key parts from `depth` on) into the table `name`
// of `parent`, a table written on lines or under headers: keys the entries lack go, kept values
// keep their comments, and a dotted entry (`a.b = 1`) is written with its whole key. The table is
// taken afresh after each change, since a removal can move the sections.
void merge_entries(const TableRef& parent, const std::string& name,
                   const std::vector<const toml::Entry*>& entries, std::size_t depth) {
  // Each entry's key must have more than `depth` parts, since `key[depth]` is read without a
  // check.
  std::optional<TableRef> first = parent.table(name);
  if (!first) return;
  TableRef last_seen = *first;
  // Removing the last key can make the table itself disappear from the lookup. The last view that
  // was found is then used, so later writes still have a target.
  auto table = [&] {
    if (std::optional<TableRef> t = parent.table(name); t && !t->is_inline()) last_seen = *t;
    return last_seen;
  };
  // Distinct key names at this depth, in order of first appearance. `a.b = 1, c = 2, a.d = 3`
  // gives `a`, `c` at depth 0, with both `a` entries handled as one group.
  std::vector<std::string> order;
  for (const toml::Entry* e : entries)
    if (std::find(order.begin(), order.end(), e->key[depth].name) == order.end())
      order.push_back(e->key[depth].name);
  for (const std::string& key : table().keys())
    if (std::find(order.begin(), order.end(), key) == order.end()) table().remove(key);
  for (const std::string& key : order) {
    std::vector<const toml::Entry*> group;
    for (const toml::Entry* e : entries)
      if (e->key[depth].name == key) group.push_back(e);
    TableRef t = table();
    ChildKind kind = t.kind(key);
    // True when a single entry ends at this depth, so its value belongs to `key` itself; a dotted
    // entry still has parts to go.
    bool plain = group.size() == 1 && group.front()->key.size() == depth + 1;
    if (plain && kind == ChildKind::Value) {
      t.value(key)->replace_keep_decor(group.front()->value);
      continue;
    }
    // The dotted entries go into the existing subtable one level down, so its kept values keep
    // their comments too. For `a.b` and `a.c` the call at depth 1 sees `b` and `c`, both ending
    // there.
    if (!plain && kind == ChildKind::Table && !t.table(key)->is_inline()) {
      merge_entries(t, key, group, depth + 1);
      continue;
    }
    // Here the old form cannot hold the new one, for example a section that is to become a plain
    // value. The old key must go first, or it would be defined twice.
    if (kind != ChildKind::None) t.remove(key);
    for (const toml::Entry* e : group) {
      std::vector<std::string> rest = toml::key_names(e->key);
      // Leaves the key relative to the table being written: at depth 1, `a.b.c` is stored as
      // `b.c`.
      rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(depth));
      toml::Item copy = e->value;
      copy.decor = {};
      table().set_value_path(rest, std::move(copy));
    }
  }
}

// Walks to the table that holds the last part of `path`, creating missing tables on the way, then
// tries the ways of writing the value from least to most disruptive. `names` must give the
// declared child keys for a prefix, and those decide where a new key is placed.
Status set_param_at_path(TableRef params, std::string_view path, toml::Item value,
                         const DeclaredNames& names) {
  std::vector<std::string> parts = split_texts(path, '.');
  auto not_inside = [&] { return Error(fmt::format("`{}` is not inside a table", path)); };
  TableRef cur = params;
  std::string prefix;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& part = parts[i];
    // Must be asked before `prefix` grows, since it lists the siblings of `part`, not its
    // children. For `a.b.c` the loop asks with an empty prefix and with `a.`, and the last part is
    // looked up with `a.b.`.
    std::vector<std::string> here = names(prefix);
    prefix += part + ".";
    ChildKind kind = cur.kind(part);
    // An inline table cannot hold sections, so a missing step inside one becomes an empty inline
    // table, which the lookup at the end of the loop then enters.
    if (kind == ChildKind::None && cur.is_inline()) {
      insert_in_declared_order(*cur.inline_item(), part, toml::Item::inline_table(), here);
    } else if (kind == ChildKind::Value && !cur.value(part)->is_inline_table()) {
      return not_inside();
    } else if (kind == ChildKind::TableArray) {
      return not_inside();
    } else if (kind == ChildKind::None) {
      if (cur.lines_section() && !cur.has_header()) {
        // A table written as dotted lines takes the rest of the path as one more dotted line.
        cur.set_value_path(
            std::vector<std::string>(parts.begin() + static_cast<std::ptrdiff_t>(i), parts.end()),
            std::move(value));
        return ok();
      }
      cur = cur.add_section_table(part);
      continue;
    }
    cur = *cur.table(part);
  }
  const std::string& last = parts.back();
  std::vector<std::string> here = names(prefix);
  ChildKind kind = cur.kind(last);

  // A list of records over an existing array of tables replaces those sections where they stand.
  // If write_array_of_tables gives nothing, control falls through and the value is written as a
  // line after the old sections are removed.
  if (is_list_of_records(value) && kind == ChildKind::TableArray) {
    std::vector<std::size_t> existing = cur.table_array(last);
    std::vector<std::string> header = cur.path();
    header.push_back(last);
    if (auto fresh = write_array_of_tables(cur.doc(), existing, value, header,
                                           array_of_tables_indent(cur.doc(), existing))) {
      replace_table_array(cur.doc(), existing, std::move(*fresh), cur.region_end());
      return ok();
    }
  }
  // A table written on lines keeps that form: the new entries are merged into it instead of being
  // collapsed to one inline value, which would lose the comments on kept lines.
  if (value.is_inline_table() && kind == ChildKind::Table && !cur.table(last)->is_inline()) {
    std::vector<const toml::Entry*> entries;
    for (const toml::Entry& e : value.entries) entries.push_back(&e);
    merge_entries(cur, last, entries, 0);
    return ok();
  }
  if (kind == ChildKind::Value) {
    cur.value(last)->replace_keep_decor(std::move(value));
    return ok();
  }
  if (cur.is_inline()) {
    insert_in_declared_order(*cur.inline_item(), last, std::move(value), here);
    return ok();
  }
  // A table or array of tables written under the key gives way to the new value, which is
  // written below as a line (or as new sections): the key must not be defined twice.
  if (kind != ChildKind::None) cur.remove(last);
  // Read after the removal above, so the old key does not count when the new position is worked
  // out.
  std::vector<std::string> keys = cur.keys();
  std::optional<std::size_t> at = declared_position(keys, last, here);
  if (is_list_of_records(value)) {
    // New sections take the indent of the first sibling array of tables. Without such a sibling,
    // two spaces are used if the table is empty and has no header; otherwise the indent stays
    // unset.
    std::optional<std::string> indent;
    for (const std::string& k : keys)
      if (cur.kind(k) == ChildKind::TableArray) {
        indent = array_of_tables_indent(cur.doc(), cur.table_array(k));
        break;
      }
    bool any_array = false;
    for (const std::string& k : keys) any_array = any_array || cur.kind(k) == ChildKind::TableArray;
    if (!any_array && cur.empty() && !cur.has_header()) indent = "  ";
    std::vector<std::string> header = cur.path();
    header.push_back(last);
    if (auto fresh = write_array_of_tables(cur.doc(), {}, value, header, indent)) {
      // The end of the table's region is the default place. With a declared position, the sections
      // go before the first later sibling that has its own header; siblings written as plain lines
      // are passed over, as a header put before them would take them into the new section.
      std::size_t where = cur.region_end();
      if (at) {
        for (std::size_t k = *at; k < keys.size(); ++k) {
          if (cur.kind(keys[k]) == ChildKind::TableArray) {
            where = cur.table_array(keys[k]).front();
            break;
          }
          if (std::optional<TableRef> t = cur.table(keys[k]); t && t->has_header()) {
            where = *t->lines_section();
            break;
          }
        }
      }
      replace_table_array(cur.doc(), {}, std::move(*fresh), where);
      return ok();
    }
  }
  std::optional<std::string> key_prefix;
  std::vector<toml::Entry*> own = cur.own_entries();
  if (!own.empty()) {
    // The new line copies the indent of the first existing one. Its prefix may also hold blank
    // lines and comments, so just the part after the last newline counts: `\n  # note\n  ` gives
    // two spaces.
    std::string before = own.front()->key.front().decor.prefix.value_or("");
    std::size_t nl = before.rfind('\n');
    key_prefix = nl == std::string::npos ? before : before.substr(nl + 1);
  }
  // The line to insert before must lie in this table's own section, as a value or as a table
  // written in dotted lines. Siblings with their own header are skipped, because a line placed
  // there would belong to another section.
  std::optional<std::string> before;
  if (at) {
    for (std::size_t k = *at; k < keys.size() && !before; ++k)
      if (cur.kind(keys[k]) == ChildKind::Value ||
          (cur.kind(keys[k]) == ChildKind::Table &&
           cur.table(keys[k])->lines_section() == cur.lines_section() &&
           !cur.table(keys[k])->has_header()))
        before = keys[k];
  }
  cur.insert_line(before, last, std::move(value), key_prefix);
  return ok();
}

// Overlays the declared defaults on a copy of the given parameters and asks the manifest which
// inputs are active for the result. With `a = { c = 2 }` and a default of 1 for `a.b`, it sees `a
// = { c = 2, b = 1 }`. The document itself is not touched.
std::vector<std::string> applicable_inputs(const Manifest& manifest, const toml::Value& params) {
  toml::Value data = params.is_table() ? params : toml::Value();
  for (const ParamDecl& decl : manifest.param) {
    // A path with `[]` does not name one fixed key, so its default has no single place to be
    // filled in.
    if (!decl.default_ || decl.path.find("[]") != std::string::npos) continue;
    std::vector<std::string> parts = split_texts(decl.path, '.');
    toml::Value* at = &data;
    bool blocked = false;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      toml::Value* next = at->as_table().find(parts[i]);
      if (!next) next = &at->as_table().add(parts[i], toml::Value());
      // The parameters hold something other than a table where the path has to pass, so this
      // default is dropped and the given value stands.
      if (!next->is_table()) {
        blocked = true;
        break;
      }
      at = next;
    }
    if (blocked) continue;
    // A value that is present wins over the default.
    if (!at->as_table().find(parts.back())) at->as_table().add(parts.back(), *decl.default_);
  }
  std::vector<std::string> names;
  for (const InputDecl* in : manifest_active_inputs(manifest, data)) names.push_back(in->name);
  return names;
}

namespace {

// The opened document with the section index of the node being edited. `manifest` is not owned, so
// the registry it came from has to outlive this struct.
struct NodeSettings {
  toml::Document doc;
  std::size_t node = 0;
  const Manifest* manifest = nullptr;
  std::string type;
};

Result<NodeSettings> open_node_settings(std::string_view text, std::string_view id,
                                        const ManifestRegistry& registry) {
  NodeSettings s;
  VELMOR_TRY_ASSIGN(s.doc, edit_open(text));
  VELMOR_CHECK(edit_node_list(s.doc));
  VELMOR_TRY_ASSIGN(s.node, edit_lookup_node(s.doc, id));
  s.type = edit_node_type(s.doc, s.node);
  s.manifest = manifest_registry_get(registry, s.type);
  if (!s.manifest)
    return Error(
        fmt::format("node `{}` has type `{}`, which this engine does not know", id, s.type));
  return s;
}

// Removes inputs that applied before the change and no longer do. An input that was already
// inapplicable beforehand is not in `before`, so it stays as the user wrote it.
void prune_inapplicable_inputs(NodeSettings& s, const std::vector<std::string>& before) {
  std::vector<std::string> after = applicable_inputs(*s.manifest, edit_plain_params(s.doc, s.node));
  for (const std::string& name : before) {
    if (std::find(after.begin(), after.end(), name) != after.end()) continue;
    // `params` is looked up for each name, since the previous removal may have moved sections or
    // emptied the table.
    if (std::optional<TableRef> params = TableRef::section(s.doc, s.node).table("params"))
      remove_param_path(*params, {name});
  }
}

}  // namespace

Result<SetParamOutcome> edit_set_param(std::string_view text, std::string_view id,
                                       std::string_view path, std::string_view value_text,
                                       const ManifestRegistry& registry) {
  VELMOR_TRY_ASSIGN(NodeSettings s, open_node_settings(text, id, registry));
  std::optional<ParamDecl> decl = manifest_setting_decl(*s.manifest, path);
  if (!decl)
    return Error(fmt::format(
        "`{0}` has no parameter `{1}`. It declares: {2}.\n`velmor describe {0}` prints them with "
        "their types and what each one is for.",
        s.type, path, join_texts(manifest_param_list(*s.manifest), ", ")));
  // False when the declaration found is for a different path than the one asked for. Its type,
  // value list and range then say nothing certain about this value, so those checks are skipped.
  bool exact = decl->path == path;
  VELMOR_TRY_ASSIGN(toml::Item value, param_value_from_text(value_text, *decl, exact));
  if (exact && !decl->values.empty()) {
    std::string form = value_text_form(value);
    if (std::find(decl->values.begin(), decl->values.end(), form) == decl->values.end())
      return Error(fmt::format("`{}` is not one of the values `{}` takes: {}.", form, path,
                               join_texts(decl->values, ", ")));
  }
  // Both limits are inclusive and either may be missing. Integers are compared as doubles, and
  // values that are not numbers skip the check.
  if (exact && decl->range &&
      (value.kind == toml::Kind::Integer || value.kind == toml::Kind::Float)) {
    double v =
        value.kind == toml::Kind::Integer ? static_cast<double>(value.integer) : value.number;
    if (decl->range->min && v < *decl->range->min)
      return Error(fmt::format("`{}` takes at least {}; {} is below it", path,
                               number_text(*decl->range->min), number_text(v)));
    if (decl->range->max && v > *decl->range->max)
      return Error(fmt::format("`{}` takes at most {}; {} is above it", path,
                               number_text(*decl->range->max), number_text(v)));
  }
  // Worked out here because `value` is moved away further down; `new_value` is taken before the
  // move for the same reason.
  bool records = is_list_of_records(value);
  TableRef node = TableRef::section(s.doc, s.node);
  std::optional<TableRef> params;
  if (node.kind("params") == ChildKind::None) {
    // A simple value under a simple key starts an inline table, giving `params = { a = 1 }`. A
    // dotted path or a list of records gets a view of a table not yet written, leaving
    // set_param_at_path to create what it needs.
    if (path.find('.') != std::string_view::npos || records) {
      std::vector<std::string> at = node.path();
      at.push_back("params");
      params = TableRef::implicit(s.doc, s.node, at);
    } else {
      node.set_value("params", toml::Item::inline_table());
      params = TableRef::section(s.doc, s.node).table("params");
    }
  } else {
    params = node.table("params");
    if (!params) return Error(fmt::format("`{}` is not inside a table", path));
  }
  std::vector<std::string> parts = split_texts(path, '.');
  SetParamOutcome out;
  // The old text and the applicable inputs have to be read before the change below; `old_value`
  // stays empty if the path held nothing.
  out.old_value = text_at_path(*params, parts);
  out.new_value = edit::trimmed_render(value);
  std::vector<std::string> before =
      applicable_inputs(*s.manifest, edit_plain_params(s.doc, s.node));
  const Manifest& manifest = *s.manifest;
  VELMOR_CHECK(set_param_at_path(*params, path, std::move(value), [&](std::string_view prefix) {
    return declared_child_names(manifest, prefix);
  }));
  // Runs after the new value is in place, since that value can decide which inputs apply.
  prune_inapplicable_inputs(s, before);
  out.text = s.doc.render();
  return out;
}

// Removing a parameter that is declared but not set is no error: `old_value` is simply left empty.
// An undeclared path is refused.
Result<UnsetParamOutcome> edit_unset_param(std::string_view text, std::string_view id,
                                           std::string_view path,
                                           const ManifestRegistry& registry) {
  VELMOR_TRY_ASSIGN(NodeSettings s, open_node_settings(text, id, registry));
  if (!manifest_setting_decl(*s.manifest, path))
    return Error(fmt::format("`{}` has no parameter `{}`. It declares: {}.", s.type, path,
                             join_texts(manifest_param_list(*s.manifest), ", ")));
  UnsetParamOutcome out;
  TableRef node = TableRef::section(s.doc, s.node);
  if (node.kind("params") == ChildKind::None) {
    out.text = s.doc.render();
    return out;
  }
  std::vector<std::string> before =
      applicable_inputs(*s.manifest, edit_plain_params(s.doc, s.node));
  if (std::optional<TableRef> params = node.table("params"))
    out.old_value = remove_param_path(*params, split_texts(path, '.'));
  // Without the parameter its default counts again, which can change the applicable inputs just as
  // setting a value does.
  prune_inapplicable_inputs(s, before);
  // Both the removal and the pruning may have moved sections, so the node is viewed afresh before
  // the cleanup.
  TableRef again = TableRef::section(s.doc, s.node);
  if (std::optional<TableRef> params = again.table("params")) {
    if (params->empty()) {
      again.remove("params");
    } else if (params->has_header() && params->own_entries().empty()) {
      // Only sub-sections are left: the empty `[node.params]` line goes, they stay.
      std::size_t index = *params->lines_section();
      // Looks at the section's entries directly and ignores those with an empty key; one entry
      // with a key is enough to keep the header.
      bool has_lines = false;
      for (const toml::Entry& e : s.doc.sections()[index].entries)
        has_lines = has_lines || !e.key.empty();
      // Erasing shifts the index of the sections behind it and leaves the views above out of date,
      // so nothing but rendering may follow.
      if (!has_lines)
        s.doc.sections().erase(s.doc.sections().begin() + static_cast<std::ptrdiff_t>(index));
    }
  }
  out.text = s.doc.render();
  return out;
}

}  // namespace velmor
