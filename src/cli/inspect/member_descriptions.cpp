/*
 * Describes as JSON what can be read of a value with a dot. Points, fixtures and images have fixed
 * member names whose types are looked up, while a record supplies its own fields. Describing a
 * record field can lead back into the member list, so nested records are expanded to their full
 * depth.
 */
#include "cli/inspect/member_descriptions.hpp"

#include <span>
#include <string>

#include "manifest/param_path.hpp"

namespace velmor::cli {

namespace {

// Only a non-empty record gets a nested "member" list. A point inside a record is described by
// name and type alone, without its x and y.
nlohmann::json describe(std::string_view name, const ValueType& type) {
  nlohmann::json object = nlohmann::json::object();
  object["in_expression"] = type_is_plain_data(type);
  object["name"] = std::string(name);
  object["type"] = value_type_name(type);
  if (type.kind == ValueTypeKind::Record && !type.fields.empty()) {
    object["member"] = member_names_of_type(type);
  }
  return object;
}

}  // namespace

std::optional<nlohmann::json> member_description(const ValueType& type, std::string_view name) {
  const std::optional<ValueType> member = value_type_member(type, name);
  if (!member) return std::nullopt;
  return describe(name, *member);
}

nlohmann::json field_description(const TypeField& field) {
  return describe(field.name, field.type);
}

nlohmann::json member_names_of_type(const ValueType& type) {
  nlohmann::json out = nlohmann::json::array();
  static constexpr std::string_view kPoint[] = {"x", "y"};
  static constexpr std::string_view kFixture[] = {"x", "y", "angle", "ambiguous"};
  static constexpr std::string_view kImage[] = {"red", "green", "blue"};
  std::span<const std::string_view> members;
  switch (type.kind) {
    case ValueTypeKind::Point:
      members = kPoint;
      break;
    case ValueTypeKind::Fixture:
      members = kFixture;
      break;
    case ValueTypeKind::Image:
      members = kImage;
      break;
    case ValueTypeKind::Record:
      for (const TypeField& field : type.fields) out.push_back(field_description(field));
      return out;
    default:
      return out;
  }
  // The arrays above fix the order of the answer. A name the type lookup does not know is skipped,
  // so adding a member takes both a name here and support in value_type_member.
  for (std::string_view name : members) {
    if (std::optional<nlohmann::json> description = member_description(type, name)) {
      out.push_back(std::move(*description));
    }
  }
  return out;
}

// Reads the names back from the full descriptions, so the two lists cannot differ in content or
// order.
std::vector<std::string> member_name_list(const ValueType& type) {
  std::vector<std::string> names;
  for (const nlohmann::json& member : member_names_of_type(type)) {
    names.push_back(member["name"].get<std::string>());
  }
  return names;
}

}  // namespace velmor::cli
