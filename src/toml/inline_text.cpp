#include "toml/inline_text.hpp"

#include <vector>

#include "toml/text.hpp"

namespace velmor {

std::string toml_inline_text(const toml::Value& value, const InlineTextStyle& style) {
  switch (value.kind()) {
    case toml::Kind::String:
      return style.string(value.as_string());
    case toml::Kind::Integer:
      return std::to_string(value.as_integer());
    case toml::Kind::Float:
      return style.floating(value.as_float());
    case toml::Kind::Boolean:
      return value.as_boolean() ? "true" : "false";
    case toml::Kind::Array: {
      std::string out = "[";
      bool first = true;
      for (const toml::Value& item : value.as_array()) {
        if (!first) out += ", ";
        first = false;
        out += toml_inline_text(item, style);
      }
      return out + "]";
    }
    case toml::Kind::Table: {
      const toml::Table& table = value.as_table();
      if (table.empty()) return "{}";
      std::string out = "{ ";
      bool first = true;
      std::vector<std::size_t> order;
      if (style.sorted_keys) {
        order = table.sorted();
      } else {
        for (std::size_t i = 0; i < table.size(); ++i) order.push_back(i);
      }
      for (std::size_t i : order) {
        if (!first) out += ", ";
        first = false;
        out += toml::key_part_text(table.key(i)) + " = " + toml_inline_text(table.value(i), style);
      }
      return out + " }";
    }
    default:
      return value.as_datetime().text;
  }
}

std::string toml_lines(const toml::Table& table, const InlineTextStyle& style) {
  std::string out;
  for (const std::size_t i : table.sorted()) {
    out +=
        toml::key_part_text(table.key(i)) + " = " + toml_inline_text(table.value(i), style) + "\n";
  }
  return out;
}

}  // namespace velmor
