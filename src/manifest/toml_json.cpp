// A TOML value in its JSON form, as the manifest's JSON form carries defaults and dimensions.
#include <nlohmann/json.hpp>

#include "manifest/param_decl.hpp"

namespace velmor {

using nlohmann::json;

// Recursion follows the nesting of the value, so a TOML array of tables becomes a JSON array of
// objects, and integers and floats stay apart.
json toml_to_json(const toml::Value& value) {
  switch (value.kind()) {
    case toml::Kind::String:
      return value.as_string();
    case toml::Kind::Integer:
      return value.as_integer();
    case toml::Kind::Float:
      return value.as_float();
    case toml::Kind::Boolean:
      return value.as_boolean();
    case toml::Kind::Array: {
      // Starting from an explicit array keeps an empty TOML array as []; a default json would be
      // null.
      json array = json::array();
      for (const toml::Value& item : value.as_array()) array.push_back(toml_to_json(item));
      return array;
    }
    case toml::Kind::Table: {
      json object = json::object();
      const toml::Table& table = value.as_table();
      for (std::size_t i = 0; i < table.size(); ++i) {
        object[table.key(i)] = toml_to_json(table.value(i));
      }
      return object;
    }
    default:
      // JSON has no datetime type, so its text is carried as a string.
      return value.as_datetime().text;
  }
}

}  // namespace velmor
