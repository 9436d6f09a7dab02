// Settings in the document: a value text turned into a TOML value by the setting's declaration,
// put at a dotted path in a node's `params` (new keys placed by the type's declaration order),
// and the set and unset edits built on them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "edit/edit_frame.hpp"
#include "manifest/registry.hpp"

namespace velmor {

// The value a text stands for, by the declaration's type when the path is exactly the declared
// one, else by reading it as a TOML value (a text that is none stays a string).
Result<toml::Item> param_value_from_text(std::string_view text, const ParamDecl& decl, bool exact);
// Every string inside the value loses its written form (it is written in the default quoting).
void fresh_strings(toml::Item& value);

// The names a node type declares at one level of its settings; `prefix` is empty for the top
// level, else the parts walked so far each followed by `.`.
using DeclaredNames = std::function<std::vector<std::string>(std::string_view prefix)>;
std::vector<std::string> declared_child_names(const Manifest& manifest, std::string_view prefix);

// Where a new key goes among existing keys so that declared keys stay in declaration order;
// none means at the end.
std::optional<std::size_t> declared_position(const std::vector<std::string>& existing,
                                             std::string_view key,
                                             const std::vector<std::string>& declared);
// Adds a key to an inline table at its declared place, in the standard inline spacing.
void insert_in_declared_order(toml::Item& table, std::string_view key, toml::Item value,
                              const std::vector<std::string>& declared);
// Puts the value at the dotted path under `params`, making tables on the way.
Status set_param_at_path(edit::TableRef params, std::string_view path, toml::Item value,
                         const DeclaredNames& names);

// The inputs of the type that apply to a node with these settings (declared defaults standing in
// for settings not given), in manifest order.
std::vector<std::string> applicable_inputs(const Manifest& manifest, const toml::Value& params);

struct SetParamOutcome {
  std::string text;
  std::string new_value;
  std::optional<std::string> old_value;
};
struct UnsetParamOutcome {
  std::string text;
  std::optional<std::string> old_value;
};

// Sets one setting of a node, checked against the type's declaration.
Result<SetParamOutcome> edit_set_param(std::string_view text, std::string_view node,
                                       std::string_view path, std::string_view value_text,
                                       const ManifestRegistry& registry);
// Removes one setting of a node, so that it falls back on its default.
Result<UnsetParamOutcome> edit_unset_param(std::string_view text, std::string_view node,
                                           std::string_view path, const ManifestRegistry& registry);

}  // namespace velmor
