// Questions asked of a loaded manifest, most about one node of the type given its settings (the
// node's `params` table as written). They read and change nothing; a malformed setting counts as
// absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "manifest/manifest.hpp"
#include "toml/value.hpp"
#include "value/value.hpp"
#include "value/value_type.hpp"

namespace velmor {

// The setting at a dotted path, walking nested tables; none when a segment is missing or sits
// under a value that is not a table.
const toml::Value* setting_at(const toml::Value& params, std::string_view path);

// Whether a port's or an input's condition holds: true without one, and true whenever the
// condition cannot decide, so that an undecided condition never switches anything off.
bool when_holds(const std::optional<std::string>& when, const toml::Value& params,
                const Value& facts);

// The output ports the node has, in order, with derived ports expanded ({n} numbered from 1).
std::vector<std::string> manifest_port_names(const Manifest& manifest, const toml::Value& params);
// The inputs that apply to the node, in declaration order.
std::vector<const InputDecl*> manifest_active_inputs(const Manifest& manifest,
                                                     const toml::Value& params);
// The names of the node's arrows out, in order.
std::vector<std::string> manifest_branch_names(const Manifest& manifest, const toml::Value& params);
// Every input's name and every parameter's path, sorted in byte order (repeats kept).
std::vector<std::string> manifest_param_list(const Manifest& manifest);
// The first parameter declared with exactly this path.
const ParamDecl* manifest_param(const Manifest& manifest, std::string_view path);
// The declaration that governs a setting key as an edit writes it: the longest parameter path
// that is the key or a dotted prefix of it, else a declaration made for an input of that name,
// else the first list-item parameter under the key ("items" finds "items[].name").
std::optional<ParamDecl> manifest_setting_decl(const Manifest& manifest, std::string_view key);
// The field declarations whose `of` is exactly this port name or field path, in order.
std::vector<const FieldDecl*> manifest_fields_of(const Manifest& manifest, std::string_view of);
// The capabilities in plain words, for whoever installs a node.
std::vector<std::string> describe_capabilities(const Capabilities& capabilities);
// A category's place in the palette, 0 to 11; any other text is 12.
int palette_rank(std::string_view category);
// The value type an input accepts on this node.
Result<ValueType> input_value_type(const InputDecl& input, const toml::Value& params);
// The record type a `record` or `array<record>` port carries on this node.
Result<ValueType> port_record_type(const Manifest& manifest, std::string_view port,
                                   const toml::Value& params);

}  // namespace velmor
