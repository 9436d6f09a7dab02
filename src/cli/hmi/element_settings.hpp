// What the element-editing verbs share: an element's kind as its table names it, and a setting
// put under its (possibly dotted) key in the element's table.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "cli/hmi/hmi_files.hpp"
#include "screens/element_kinds.hpp"
#include "toml/document.hpp"

namespace velmor::cli {

// The kind of the element in `section`. The screen was read before, so its `kind` names a row
// of the kinds table; an element that somehow has none is refused rather than trusted.
Result<const screens::ElementKind*> element_kind(const toml::Document& document,
                                                 std::size_t section);

// Puts `value` under `key` in the element table of `section`: it replaces the entry where it
// stands, or is appended; a dotted key gives the table that received it the standard spacing.
// Gives the old entry as its trimmed TOML text, or none when there was none.
Result<std::optional<std::string>> put_setting(toml::Document& document, std::size_t section,
                                               std::string_view key, toml::Item value);

}  // namespace velmor::cli
