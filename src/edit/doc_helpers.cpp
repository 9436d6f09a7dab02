#include "edit/doc_helpers.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/text.hpp"
#include "toml/text.hpp"

namespace velmor {

void reformat_float_value(toml::Item& value) {
  switch (value.kind) {
    case toml::Kind::Array:
      for (toml::Item& item : value.items) reformat_float_value(item);
      break;
    case toml::Kind::Table:
      for (toml::Entry& entry : value.entries) reformat_float_value(entry.value);
      break;
    case toml::Kind::Float:
      if (std::isfinite(value.number)) value.raw.clear();
      break;
    default:
      break;
  }
}

void reformat_floats_in_item(const edit::TableRef& table) {
  if (table.is_inline()) {
    reformat_float_value(*table.inline_item());
    return;
  }
  for (const std::string& key : table.keys()) {
    switch (table.kind(key)) {
      case edit::ChildKind::Value:
        reformat_float_value(*table.value(key));
        break;
      case edit::ChildKind::Table:
        reformat_floats_in_item(*table.table(key));
        break;
      case edit::ChildKind::TableArray:
        for (std::size_t s : table.table_array(key))
          reformat_floats_in_item(edit::TableRef::section(table.doc(), s));
        break;
      case edit::ChildKind::None:
        break;
    }
  }
}

namespace {

// Sets one dotted key; false when its way passes a plain value.
bool set_dotted(edit::TableRef target, std::string_view key, const toml::Item& value) {
  std::size_t dot = key.find('.');
  if (dot == std::string_view::npos) {
    target.set_value(key, value);
    return true;
  }
  std::string_view first = key.substr(0, dot);
  std::string_view rest = key.substr(dot + 1);
  if (target.kind(first) == edit::ChildKind::None) {
    if (target.is_inline()) {
      target.set_value(first, toml::Item::inline_table());
    } else if (target.lines_section() && !target.has_header()) {
      // A table written as dotted lines takes the whole key as one more dotted line.
      target.set_value_path(split_texts(key, '.'), value);
      return true;
    } else {
      // A new table written under its own header below the target.
      edit::TableRef made = target.add_section_table(first);
      return set_dotted(made, rest, value);
    }
  }
  std::optional<edit::TableRef> inner = target.table(first);
  if (!inner) return false;
  return set_dotted(*inner, rest, value);
}

}  // namespace

std::vector<std::string> set_dotted_entries(
    edit::TableRef target, const std::vector<std::pair<std::string, toml::Item>>& pairs) {
  std::vector<std::string> firsts;
  for (const auto& [key, value] : pairs) {
    std::string first = key.substr(0, key.find('.'));
    set_dotted(target, key, value);
    bool seen = false;
    for (const auto& f : firsts) seen = seen || f == first;
    if (!seen) firsts.push_back(first);
  }
  return firsts;
}

bool replace_name_keep_decor(std::string_view old_id, std::string_view new_id, toml::Item& value) {
  if (value.kind != toml::Kind::String || value.text != old_id) return false;
  toml::replace_toml_string(value, std::string(new_id));
  return true;
}

std::vector<std::string> param_key_segments(std::string_view prefix,
                                            const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = name.substr(prefix.size());
    rest = rest.substr(0, rest.find('.'));
    bool seen = false;
    for (const auto& o : out) seen = seen || o == rest;
    if (!seen) out.push_back(rest);
  }
  return out;
}

}  // namespace velmor
