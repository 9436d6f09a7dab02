/*
 * Converts text to TOML values by parsing it as the right-hand side of a made-up `v = ` line, and
 * writes a grid place as an inline table. On text that is not a value, one conversion falls back
 * to a string and the other returns an error.
 */
#include "screens/screen_values.hpp"

#include <string>

#include "fmt/format.h"
#include "toml/parse.hpp"

namespace velmor::screens {

toml::Item value_from_text(std::string_view text) {
  Result<toml::Document> doc = toml::Document::parse("v = " + std::string(text));
  // One line holding `v` and nothing else: the text was exactly one value.
  if (doc.ok() && doc->sections().size() == 1 && doc->root().entries.size() == 1) {
    toml::Entry& entry = doc->root().entries.front();
    if (entry.key.size() == 1 && entry.key.front().name == "v") {
      toml::Item value = std::move(entry.value);
      value.decor = {};  // the blanks and a comment around it go
      return value;
    }
  }
  return toml::Item::string(std::string(text));
}

Result<toml::Value> parse_setting_value(std::string_view text) {
  const std::string document = "v = " + std::string(text);
  Result<toml::Value> parsed = toml::parse_value(document);
  if (!parsed.ok()) {
    return toml::to_error(document, parsed.error(), ErrorKind::TomlDocument)
        .context(fmt::format("`{}` is not a TOML value", text));
  }
  const toml::Value* value = parsed->as_table().find("v");
  if (value == nullptr) return Error("empty value");
  return *value;
}

toml::Item place_table(const GridPlace& place) {
  toml::Item table = toml::Item::inline_table();
  table.set("col", toml::Item::integer_value(place.col));
  table.set("row", toml::Item::integer_value(place.row));
  table.set("w", toml::Item::integer_value(place.w));
  table.set("h", toml::Item::integer_value(place.h));
  return table;
}

}  // namespace velmor::screens
