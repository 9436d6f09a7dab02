// The library entries of a node's Cargo.toml: the libraries it names, the entry of one library,
// and the list of libraries allowed to run code while the node is built.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "toml/document.hpp"

namespace velmor::node_builder {

// The node's Cargo.toml, parsed into a document that keeps comments and layout. Fails with
// "reading {path}" or "{path} is not TOML cargo can read".
Result<toml::Document> read_node_cargo_toml(const std::filesystem::path& node_folder);

// The keys of the `[dependencies]` table in the document's order, without the SDK; none when
// there is no such table.
std::vector<std::string> library_dependency_names(const toml::Document& cargo_toml);

// A library's entry: the requirement as a plain string when no feature is chosen and default
// features stay on, else an inline table of `version`, `default-features = false` (when off) and
// `features` (when any), in that order.
toml::Item dependency_entry(std::string_view requirement, const std::vector<std::string>& features,
                            bool default_features);

// Sets the entry of `name` in `[dependencies]`, replacing one of that name where it stands; a
// document without the table gets one at its end.
void set_library_entry(toml::Document& cargo_toml, std::string_view name, toml::Item entry);

// Takes the entry of `name` out of `[dependencies]` (a table of its own or an inline one),
// everything else staying where it stands; false when there was none.
bool remove_library_entry(toml::Document& cargo_toml, std::string_view name);

// Writes `package.metadata.velmor.build_code`; an empty list removes the `velmor` table and then
// `package.metadata` when nothing else is left in it.
void set_build_code_list(toml::Document& cargo_toml, const std::vector<std::string>& names);

// The string elements of `package.metadata.velmor.build_code`, in order; none when a key on the
// way is missing or the value is not an array.
std::vector<std::string> build_code_list(const toml::Document& cargo_toml);

}  // namespace velmor::node_builder
