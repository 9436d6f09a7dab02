// What an expression can read of a value with a dot: the members of a value type, each with its
// type and whether an expression can use it, described for the editor's expression help.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "value/value_type.hpp"

namespace velmor::cli {

// One description per member: x and y of a point; x, y, angle and ambiguous of a fixture; red,
// green and blue of a picture; a record's fields in order. Empty for any other type.
nlohmann::json member_names_of_type(const ValueType& type);

// The member of a point, fixture or picture type; none when the type has no such member.
std::optional<nlohmann::json> member_description(const ValueType& type, std::string_view name);

nlohmann::json field_description(const TypeField& field);

// The names of member_names_of_type, in its order.
std::vector<std::string> member_name_list(const ValueType& type);

}  // namespace velmor::cli
