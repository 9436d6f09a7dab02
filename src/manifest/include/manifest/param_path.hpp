// Dotted parameter paths into a node's settings: `roi.x`, `items.0.kind`, and the declared form
// `model[].kind` that stands for every item of a list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "toml/value.hpp"
#include "value/value_type.hpp"

namespace velmor {

// (before the first dot, after it); none when there is no dot or it is the first or last character.
std::optional<std::pair<std::string_view, std::string_view>> split_first_dot(std::string_view text);

// A decimal list index: ASCII digits after at most one leading `+`, fitting in 64 bits.
std::optional<std::uint64_t> parse_param_index(std::string_view segment);

// The value at a concrete path (tables by key, lists by index), or nullptr.
const toml::Value* parse_param_path(const toml::Value& settings, std::string_view path);

// Writes `value` at a concrete path, creating tables on the way (a plain value in the way is
// replaced by a table). A list step that is no index below the list's length cannot be followed:
// the write is refused with an error naming the path, and nothing is written at the end.
Status set_param_path(toml::Value& settings, std::string_view path, toml::Value value);

// One value a declared path finds.
struct ParamPathValue {
  std::string path;                    // concrete: segments joined by dots, items by index
  std::vector<std::size_t> positions;  // the list positions taken on the way
  const toml::Value* value = nullptr;  // points into the settings
};

// Every value a declared path finds, in order.
std::vector<ParamPathValue> param_path_values(const toml::Value& settings,
                                              std::string_view declared_path);

// Whether values of the type can be read in an expression.
bool type_is_plain_data(const ValueType& type);

}  // namespace velmor
