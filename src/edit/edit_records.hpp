// Lists of records written as arrays of tables: a new list given as an array of inline tables is
// written as `[[...]]` sections, reusing the sections a setting already has so that records that
// did not change keep their comments, indentation and written form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toml/document.hpp"

namespace velmor {

// The indentation of an array of tables: the spaces and tabs before its last header, or none.
std::optional<std::string> array_of_tables_indent(const toml::Document& doc,
                                                  const std::vector<std::size_t>& sections);

// The new sections for `value` under the header path `path`, paired with the existing sections
// (by `name`, then by place); none when some item of the array is not an inline table. The new
// sections carry no place: the caller puts them where the old ones stood.
std::optional<std::vector<toml::Section>> write_array_of_tables(
    const toml::Document& doc, const std::vector<std::size_t>& existing, const toml::Item& value,
    const std::vector<std::string>& path, const std::optional<std::string>& indent);

// Replaces the sections `existing` (with what lies below them) by `fresh`, where the first of
// them stood, or at `at` when there were none.
void replace_table_array(toml::Document& doc, const std::vector<std::size_t>& existing,
                         std::vector<toml::Section> fresh, std::size_t at);

}  // namespace velmor
