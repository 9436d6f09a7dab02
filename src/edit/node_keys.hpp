// Small rules that the pipeline loader, the canonical writer and the in-place edits share: the
// order of a node block's keys, the nodes a list of dotted keys touches, and the loader's readers
// of branch targets, member-reference lists, operator authority levels and deciding references.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "pipeline/authority.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"
#include "value/value_type.hpp"

namespace velmor {

// Whether key `a` of a node block comes before key `b`: id, type, label, enabled, next, outputs,
// params, then every other key. Keys of equal rank are neither; sort with a stable sort.
bool node_key_rank(std::string_view a, std::string_view b);

// What a TOML value is, as the loader's messages name it: "a string", "a whole number",
// "a number", "a boolean", "a date", "a list", "a table".
std::string_view value_kind_words(const toml::Value& value);

// The node ids that keys of the form `<node>.<param>` touch, in ascending byte order, each once.
// Keys without such a first dot are passed over; the values are not looked at.
std::vector<std::string> dotted_key_nodes(
    const std::vector<std::pair<std::string, toml::Value>>& entries);

// The text of a branch target in a node's `next` table.
Result<std::string> branch_target_text(std::string_view node, std::string_view branch,
                                       const toml::Value& value);

// The text of one entry of a parameter that takes a list of member references.
Result<std::string> reference_list_entry_text(std::string_view node, std::string_view parameter,
                                              const toml::Value& value);

// The level an authority declaration's `operator` names: none, adjust, select or reset. A refusal
// is the TOML reader's, pointing at the value; the caller renders it over its document's text.
Result<OperatorGrant> operator_authority_value(const toml::Value& value);

// The type a reference in a deciding expression reads, given the type the flow graph resolves it
// to (none when it cannot be told): for a node that answers a verdict a list of verdicts counts as
// one verdict; every other type passes unchanged.
std::optional<ValueType> decision_reference_type(std::optional<ValueType> resolved,
                                                 bool answers_verdict);

}  // namespace velmor
