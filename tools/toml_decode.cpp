// toml-decode: reads TOML on standard input and writes its value as tagged JSON (every scalar an
// object {"type": ..., "value": ...}), the interface of the TOML conformance suite. A parse
// failure is written to standard error and exits 1.
#include <iostream>
#include <iterator>
#include <string>

#include "nlohmann/json.hpp"
#include "toml/document.hpp"
#include "toml/parse.hpp"

namespace {

using velmor::toml::Kind;
using velmor::toml::Value;

nlohmann::json tagged(const char* type, std::string value) {
  return nlohmann::json{{"type", type}, {"value", std::move(value)}};
}

// Date-times in the suite's spelling: `T` between date and time, upper-case `Z`.
std::string datetime_text(std::string text) {
  if (text.size() > 10 && (text[10] == ' ' || text[10] == 't')) text[10] = 'T';
  if (!text.empty() && text.back() == 'z') text.back() = 'Z';
  return text;
}

nlohmann::json to_json(const Value& value) {
  switch (value.kind()) {
    case Kind::String:
      return tagged("string", value.as_string());
    case Kind::Integer:
      return tagged("integer", std::to_string(value.as_integer()));
    case Kind::Float:
      return tagged("float", velmor::toml::float_text(value.as_float()));
    case Kind::Boolean:
      return tagged("bool", value.as_boolean() ? "true" : "false");
    case Kind::OffsetDateTime:
      return tagged("datetime", datetime_text(value.as_datetime().text));
    case Kind::LocalDateTime:
      return tagged("datetime-local", datetime_text(value.as_datetime().text));
    case Kind::LocalDate:
      return tagged("date-local", value.as_datetime().text);
    case Kind::LocalTime:
      return tagged("time-local", value.as_datetime().text);
    case Kind::Array: {
      nlohmann::json array = nlohmann::json::array();
      for (const Value& element : value.as_array()) array.push_back(to_json(element));
      return array;
    }
    case Kind::Table: {
      nlohmann::json object = nlohmann::json::object();
      const auto& table = value.as_table();
      for (std::size_t i = 0; i < table.size(); ++i) object[table.key(i)] = to_json(table.value(i));
      return object;
    }
  }
  return nullptr;
}

}  // namespace

int main() {
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  velmor::toml::TomlError error;
  auto value = velmor::toml::parse_value(text, error);
  if (!value) {
    std::cerr << velmor::toml::render_error(text, error) << '\n';
    return 1;
  }
  std::cout << to_json(*value).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
            << '\n';
  return 0;
}
