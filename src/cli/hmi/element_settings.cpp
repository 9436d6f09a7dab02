#include "cli/hmi/element_settings.hpp"

#include <string>

#include "edit/edit_table.hpp"

namespace velmor::cli {

Result<const screens::ElementKind*> element_kind(const toml::Document& document,
                                                 std::size_t section) {
  const toml::Entry* entry = document.sections()[section].find({"kind"});
  const screens::ElementKind* kind = entry != nullptr && entry->value.kind == toml::Kind::String
                                         ? screens::kind_by_id(entry->value.text)
                                         : nullptr;
  if (kind == nullptr) return Error("the element has no kind this program knows");
  return kind;
}

Result<std::optional<std::string>> put_setting(toml::Document& document, std::size_t section,
                                               std::string_view key, toml::Item value) {
  VELMOR_TRY_ASSIGN(const KeyPlace place, table_for_key(document, section, key));
  edit::TableRef table = key_table(document, section, place);
  std::optional<std::string> old;
  if (const toml::Item* current = table.value(place.last)) old = edit::trimmed_render(*current);
  table.set_value(place.last, std::move(value));
  if (!place.table_path.empty() && table.is_inline()) {
    edit::standard_inline_spacing(*table.inline_item());
  }
  return old;
}

}  // namespace velmor::cli
