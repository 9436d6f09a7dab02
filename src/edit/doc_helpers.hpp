// Small operations on the editable document and on plain TOML values that the canonical writer,
// the in-place edits, the variant checks and the lock messages share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "edit/edit_table.hpp"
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

}  // namespace velmor
