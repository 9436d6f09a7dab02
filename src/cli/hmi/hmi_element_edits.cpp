// `velmor hmi set`, `unset`, `move` and `rm`: one element of a screen changed in its file, the
// rest of the file as it was, behind the edit guard.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "cli/hmi/element_settings.hpp"
#include "cli/hmi/hmi_files.hpp"
#include "cli/hmi/hmi_verbs.hpp"
#include "cli/shell/text_helpers.hpp"
#include "edit/edit_table.hpp"
#include "screens/screen_checks.hpp"
#include "screens/screen_values.hpp"

namespace velmor::cli {

namespace {

std::string element_id_of(const toml::Document& document, std::size_t section) {
  const toml::Entry* entry = document.sections()[section].find({"id"});
  return entry != nullptr ? entry->value.text : std::string();
}

// `set <pipeline> <view> <id> id <new id>`: the element's `id` entry changed in place.
Result<int> rename_element(ViewDocument& view, std::size_t section, const std::string& new_id) {
  VELMOR_CHECK(check_element_id(new_id));
  if (find_element(view, new_id).ok()) {
    return Error(fmt::format("view `{}` already has an element `{}`", view.name, new_id));
  }
  const std::string old_id = element_id_of(view.document, section);
  edit::TableRef::section(view.document, section).set_value("id", toml::Item::string(new_id));
  VELMOR_CHECK(write_view_document(view, new_id));
  print_stdout(fmt::format("{0}\tid\t{0} -> {1}\n", old_id, new_id));
  return 0;
}

// The table that holds the key's last piece, followed without making any table on the way; none
// when a piece names nothing.
Result<std::optional<edit::TableRef>> existing_table_for_key(toml::Document& document,
                                                             std::size_t section,
                                                             std::string_view key) {
  const std::vector<std::string> pieces = split_texts(key, '.');
  edit::TableRef table = edit::TableRef::section(document, section);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (std::optional<edit::TableRef> inner = table.table(pieces[i])) {
      table = *inner;
    } else if (table.kind(pieces[i]) == edit::ChildKind::None) {
      return std::optional<edit::TableRef>();
    } else {
      return Error(
          fmt::format("`{}` is a value, not a table, so `{}` cannot be set", pieces[i], key));
    }
  }
  return std::optional<edit::TableRef>(table);
}

}  // namespace

Result<int> hmi_set(const HmiWords& words) {
  const std::string& id = words[2];
  const std::string& key = words[3];
  const std::string& text = words[4];
  VELMOR_TRY_ASSIGN(ViewDocument view, open_view_document(words[0], words[1]));
  VELMOR_TRY_ASSIGN(const std::size_t section, find_element(view, id));
  VELMOR_TRY_ASSIGN(const screens::ElementKind* kind, element_kind(view.document, section));
  if (key == "at") {
    return Error(
        fmt::format("a place is set with `hmi move <pipeline> <view> {} col,row,w,h`", id));
  }
  if (key == "id") return rename_element(view, section, text);
  if (key == "kind") {
    return Error(fmt::format(
        "an element's kind cannot change, because its settings are its kind's. Remove `{}` and "
        "add a {}",
        id, text));
  }
  VELMOR_CHECK(check_setting_key(*kind, key));
  // A reference is kept exactly as typed; every other setting is read as a TOML value.
  toml::Item value = key == "bind" ? toml::Item::string(text) : screens::value_from_text(text);
  VELMOR_TRY_ASSIGN(const std::optional<std::string> old,
                    put_setting(view.document, section, key, std::move(value)));
  VELMOR_CHECK(write_view_document(view, id));
  print_stdout(fmt::format("{}.{}\t{} -> {}\n", id, key, old.value_or("(default)"), text));
  return 0;
}

Result<int> hmi_unset(const HmiWords& words) {
  const std::string& id = words[2];
  const std::string& key = words[3];
  if (key == "kind" || key == "id" || key == "at") {
    return Error(fmt::format("every element has an `{}`; it can be changed, not taken away", key));
  }
  VELMOR_TRY_ASSIGN(ViewDocument view, open_view_document(words[0], words[1]));
  VELMOR_TRY_ASSIGN(const std::size_t section, find_element(view, id));
  VELMOR_TRY_ASSIGN(const screens::ElementKind* kind, element_kind(view.document, section));
  VELMOR_CHECK(check_setting_key(*kind, key));
  VELMOR_TRY_ASSIGN(std::optional<edit::TableRef> table,
                    existing_table_for_key(view.document, section, key));
  const std::string last(key.substr(key.rfind('.') + 1));
  const bool removed = table && table->remove(last);
  VELMOR_CHECK(write_view_document(view, id));
  print_stdout(
      fmt::format("{}.{}\t{}\n", id, key, removed ? "back to the default" : "already the default"));
  return 0;
}

Result<int> hmi_move(const HmiWords& words) {
  const std::string& id = words[2];
  VELMOR_TRY_ASSIGN(const screens::GridPlace place, parse_place(words[3]));
  VELMOR_TRY_ASSIGN(ViewDocument view, open_view_document(words[0], words[1]));
  // The place is judged before the element is looked for.
  VELMOR_CHECK(screens::place_fits(place, view_rows(view.document)));
  VELMOR_TRY_ASSIGN(const std::size_t section, find_element(view, id));
  edit::TableRef::section(view.document, section).set_value("at", screens::place_table(place));
  VELMOR_CHECK(write_view_document(view, id));
  print_stdout(fmt::format("{}\t{},{},{},{}\n", id, place.col, place.row, place.w, place.h));
  return 0;
}

Result<int> hmi_rm(const HmiWords& words) {
  const std::string& id = words[2];
  VELMOR_TRY_ASSIGN(ViewDocument view, open_view_document(words[0], words[1]));
  VELMOR_TRY_ASSIGN(const std::size_t section, find_element(view, id));
  // The element's header, its lines and the comments above it go together.
  view.document.remove_subtree(section);
  VELMOR_CHECK(write_view_document(view, std::nullopt));
  print_stdout(fmt::format("removed {}\n", id));
  return 0;
}

}  // namespace velmor::cli
