/*
 * Turns pieces of a parsed node block into the plain values the pipeline code works with, or into
 * a refusal that says what was found instead. Nothing is remembered from one call to the next. The
 * branch and reference-list readers accept only strings and word their own errors through
 * value_kind_words, while the operator reader builds the TOML reader's errors, tied to the place
 * of the value in the document.
 */
#include "edit/node_keys.hpp"

#include <set>

#include <fmt/format.h>

#include "edit/edit_frame.hpp"
#include "manifest/param_path.hpp"

namespace velmor {

bool node_key_rank(std::string_view a, std::string_view b) {
  return node_key_rank(a) < node_key_rank(b);
}

std::string_view value_kind_words(const toml::Value& value) {
  switch (value.kind()) {
    case toml::Kind::String:
      return "a string";
    case toml::Kind::Integer:
      return "a whole number";
    case toml::Kind::Float:
      return "a number";
    case toml::Kind::Boolean:
      return "a boolean";
    case toml::Kind::Array:
      return "a list";
    case toml::Kind::Table:
      return "a table";
    default:
      return "a date";
  }
}

std::vector<std::string> dotted_key_nodes(
    const std::vector<std::pair<std::string, toml::Value>>& entries) {
  // The set gives both the order and the single mention: keys `b.x`, `a.y` and `b.z` come out as
  // `a`, `b`.
  std::set<std::string> nodes;
  for (const auto& [key, value] : entries) {
    if (auto split = split_first_dot(key)) nodes.emplace(split->first);
  }
  return {nodes.begin(), nodes.end()};
}

Result<std::string> branch_target_text(std::string_view node, std::string_view branch,
                                       const toml::Value& value) {
  if (value.is_string()) return value.as_string();
  return Error(fmt::format(
      "in node '{}', branch '{}' goes to a node, so it is that node's id as a string; this is {}",
      node, branch, value_kind_words(value)));
}

Result<std::string> reference_list_entry_text(std::string_view node, std::string_view parameter,
                                              const toml::Value& value) {
  if (value.is_string()) return value.as_string();
  return Error(fmt::format(
      "in node '{}', '{}' takes a list of member references, and one entry is {} rather than a "
      "string",
      node, parameter, value_kind_words(value)));
}

Result<OperatorGrant> operator_authority_value(const toml::Value& value) {
  // The position of the word is cast straight to OperatorGrant, so this list must stay in step
  // with the enumerators' numbers: `select`, at index 2, becomes the grant numbered 2.
  static const std::vector<std::string> names = {"none", "adjust", "select", "reset"};
  if (value.is_string()) {
    const std::string& word = value.as_string();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (word == names[i]) return static_cast<OperatorGrant>(i);
    }
    return toml::located(toml::de_error_unknown_variant(word, names), value,
                         toml::Source::Document);
  }
  return toml::located(
      toml::invalid_type(toml::describe_found(value, toml::Source::Document), "a string"), value,
      toml::Source::Document);
}

std::optional<ValueType> decision_reference_type(std::optional<ValueType> resolved,
                                                 bool answers_verdict) {
  // `resolved` is tested before it is read, so an unknown type passes through as none even for a
  // node that answers a verdict.
  if (answers_verdict && resolved && resolved->kind == ValueTypeKind::Array &&
      resolved->element().kind == ValueTypeKind::Status) {
    return ValueType::of(ValueTypeKind::Status);
  }
  return resolved;
}

}  // namespace velmor
