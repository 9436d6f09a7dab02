// Small operations on the editable document and on plain TOML values that the canonical writer,
// the in-place edits, the variant checks and the lock messages share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/edit_table.hpp"
#include "toml/document.hpp"
#include "toml/value.hpp"

namespace velmor {

// Drops the written form of every finite float inside the value (arrays and inline tables at any
// depth), so that it is written afresh in the standard decimal form; decoration stays. Infinities,
// NaN and every other kind are left alone.
void reformat_float_value(toml::Item& value);
// The same over a whole table: its values, sub-tables and arrays of tables.
void reformat_floats_in_item(const edit::TableRef& table);

// Sets each (dotted key, value) pair into the table: the parts before the last name nested
// tables (a missing one is made), an existing value is replaced keeping its decoration, a new one
// is added after the existing entries; a pair whose way passes a plain value is not set. Gives
// the keys' first parts, each once, in order of first appearance.
std::vector<std::string> set_dotted_entries(
    edit::TableRef target, const std::vector<std::pair<std::string, toml::Item>>& pairs);

// When the value is the text `old_id`, makes it `new_id` (written in the default quoting) keeping
// its decoration, and gives true.
bool replace_name_keep_decor(std::string_view old_id, std::string_view new_id, toml::Item& value);

// The distinct next parts of the names that begin with `prefix`, in order of first appearance.
std::vector<std::string> param_key_segments(std::string_view prefix,
                                            const std::vector<std::string>& names);

// Equality of settings across variants: same kind and content, floats numerically (0.0 equals
// -0.0, NaN equals nothing), tables by their keys; an integer never equals a float.
bool setting_values_equal(const toml::Value& a, const toml::Value& b);

struct KeyDifference {
  std::string key;
  std::optional<toml::Value> first;
  std::optional<toml::Value> second;
};
// The key with both values when the two `set` tables differ on it.
std::optional<KeyDifference> variant_values_differ(std::string_view key, const toml::Value& set_a,
                                                   const toml::Value& set_b);
// Whether every variant's `set` gives the key the same value, or none gives it. `sets` is not
// empty.
bool variant_key_constant(std::string_view key, const std::vector<const toml::Value*>& sets);

// A digest as messages show it: without a leading "sha256:", at most 12 characters.
std::string short_digest(std::string_view digest);
// "{what}: {from} → {to}"
std::string pin_change_text(std::string_view what, std::string_view from, std::string_view to);
// Whether a folder entry is a picture: its last extension, ASCII letters folded, is png, jpg or
// jpeg.
bool is_picture_file(std::string_view path);

}  // namespace velmor
