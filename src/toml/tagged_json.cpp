/*
 * Turns a value tree into JSON in which each scalar is an object with its type name and its value
 * as a string. Arrays and tables become plain JSON arrays and objects, filled by recursion.
 */
#include "toml/tagged_json.hpp"

#include <string>
#include <utility>

#include "toml/document.hpp"

namespace velmor::toml {
namespace {

nlohmann::json tagged(const char* type, std::string value) {
  return nlohmann::json{{"type", type}, {"value", std::move(value)}};
}

// Position 10 follows a date such as `1979-05-27`, so `1979-05-27 07:32:00z` becomes
// `1979-05-27T07:32:00Z`. The length check keeps shorter texts from being read past their end.
std::string datetime_text(std::string text) {
  if (text.size() > 10 && (text[10] == ' ' || text[10] == 't')) text[10] = 'T';
  if (!text.empty() && text.back() == 'z') text.back() = 'Z';
  return text;
}

}  // namespace

nlohmann::json tagged_json(const Value& value) {
  switch (value.kind()) {
    case Kind::String:
      return tagged("string", value.as_string());
    case Kind::Integer:
      return tagged("integer", std::to_string(value.as_integer()));
    case Kind::Float:
      // float_text also covers `nan` and `inf`, which JSON numbers cannot express.
      return tagged("float", float_text(value.as_float()));
    case Kind::Boolean:
      return tagged("bool", value.as_boolean() ? "true" : "false");
    case Kind::OffsetDateTime:
      return tagged("datetime", datetime_text(value.as_datetime().text));
    case Kind::LocalDateTime:
      return tagged("datetime-local", datetime_text(value.as_datetime().text));
    case Kind::LocalDate:
      // A lone date or time has neither separator nor `Z`, so its text is passed on as written.
      return tagged("date-local", value.as_datetime().text);
    case Kind::LocalTime:
      return tagged("time-local", value.as_datetime().text);
    case Kind::Array: {
      nlohmann::json array = nlohmann::json::array();
      for (const Value& element : value.as_array()) array.push_back(tagged_json(element));
      return array;
    }
    case Kind::Table: {
      nlohmann::json object = nlohmann::json::object();
      const auto& table = value.as_table();
      for (std::size_t i = 0; i < table.size(); ++i) {
        object[table.key(i)] = tagged_json(table.value(i));
      }
      return object;
    }
  }
  return nullptr;
}

}  // namespace velmor::toml
