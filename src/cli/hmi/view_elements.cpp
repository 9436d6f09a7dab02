/*
 * Finds the element tables of a view document and checks what was typed about them. An element is
 * handed around as its section index; table_for_key turns a dotted key into a KeyPlace, creating
 * missing tables on the way, and key_table can then follow that place to the table holding the
 * last piece. The checks of keys, ids and places take no document, so they can run before it is
 * changed.
 */
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "cli/hmi/hmi_files.hpp"
#include "cli/shell/decimal_text.hpp"
#include "screens/reader_messages.hpp"

namespace velmor::cli {

namespace {

constexpr std::int64_t kDefaultRows = 12;

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The `id` of an element table, when it is a string.
std::optional<std::string> element_id(const toml::Section& section) {
  const toml::Entry* entry = section.find({"id"});
  if (entry == nullptr || entry->value.kind != toml::Kind::String) return std::nullopt;
  return entry->value.text;
}

}  // namespace

std::vector<std::size_t> element_tables(toml::Document& document) {
  std::vector<std::size_t> tables = document.array_entries({"element"});
  // An `element` that is not an array of tables gives way to one, so that new elements can be
  // appended as `[[element]]` tables.
  if (tables.empty()) document.remove(0, {"element"});
  return tables;
}

// The first element wins when two share an id. One whose `id` is missing or not a string is passed
// over, so it is neither found nor among the ids given to the error.
Result<std::size_t> find_element(const ViewDocument& view, std::string_view id) {
  std::vector<std::string> ids;
  for (const std::size_t section : view.document.array_entries({"element"})) {
    std::optional<std::string> found = element_id(view.document.sections()[section]);
    if (!found) continue;
    if (*found == id) return section;
    ids.push_back(std::move(*found));
  }
  return screens::no_element_error(id, view.name, ids);
}

// The default also covers a `view` that is not a table and a `rows` that is not an integer; an
// integer comes back as written, with no range applied.
std::int64_t view_rows(const toml::Document& document) {
  const toml::Value plain = document.view();
  const toml::Value* view = plain.is_table() ? plain.as_table().find("view") : nullptr;
  if (view == nullptr || !view->is_table()) return kDefaultRows;
  const toml::Value* rows = view->as_table().find("rows");
  return rows != nullptr && rows->is_integer() ? rows->as_integer() : kDefaultRows;
}

// For `a.b.c` the place gets the path `a`, `b` and the last piece `c`; a key without a dot gets an
// empty path. The last piece is neither looked up nor set here.
Result<KeyPlace> table_for_key(toml::Document& document, std::size_t section,
                               std::string_view key) {
  std::vector<std::string> pieces = split_texts(key, '.');
  KeyPlace place;
  place.last = std::move(pieces.back());
  pieces.pop_back();
  edit::TableRef table = edit::TableRef::section(document, section);
  for (std::string& piece : pieces) {
    std::optional<edit::TableRef> inner = table.table(piece);
    // Only an absent piece becomes a new table; a plain value is kept and reported below.
    // Everything under a new table is absent too, so such a value is met before anything is
    // created.
    if (!inner && table.kind(piece) == edit::ChildKind::None) {
      table.set_value(piece, toml::Item::inline_table());
      inner = table.table(piece);
    }
    if (!inner) {
      return Error(fmt::format("`{}` is a value, not a table, so `{}` cannot be set", piece, key));
    }
    table = *inner;
    place.table_path.push_back(std::move(piece));
  }
  return place;
}

// Stops at the deepest table that exists: when `b` of the path `a`, `b` is absent, the answer is
// `a`, without an error.
edit::TableRef key_table(toml::Document& document, std::size_t section, const KeyPlace& place) {
  edit::TableRef table = edit::TableRef::section(document, section);
  for (const std::string& piece : place.table_path) {
    std::optional<edit::TableRef> inner = table.table(piece);
    if (!inner) break;
    table = *inner;
  }
  return table;
}

Status check_setting_key(const screens::ElementKind& kind, std::string_view key) {
  // Only the part before the first dot is judged, so `light.on` passes or fails as `light`.
  // Without a dot, `find` gives `npos` and `substr` takes the whole key.
  const std::string_view head = key.substr(0, key.find('.'));
  const bool binds = kind.binds != screens::Binds::nothing;
  if (binds && head == "bind") return ok();
  if (screens::find_setting(kind, head) != nullptr) return ok();
  std::vector<std::string_view> names;
  if (binds) names.emplace_back("bind");
  for (const screens::SettingDecl& setting : kind.settings) names.push_back(setting.key);
  const std::string listed = names.empty() ? std::string("none") : join_texts(names, ", ");
  return Error(fmt::format("`{}` is not a setting of a {}. It has: {}", head, kind.kind, listed));
}

Status check_element_id(std::string_view id) {
  bool valid = !id.empty() && is_ascii_letter(id.front());
  for (const char c : id) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_' && c != '-') valid = false;
  }
  if (valid) return ok();
  return hmi_usage_error(fmt::format(
      "`{}` cannot name an element: use letters, digits, `_` and `-`, starting with a letter, "
      "such as `light` or `seat_gap`",
      id));
}

Result<screens::GridPlace> parse_place(std::string_view text) {
  const std::vector<std::string_view> pieces = split_text(text, ',');
  std::vector<std::int64_t> numbers;
  for (const std::string_view piece : pieces) {
    const std::optional<std::int64_t> number =
        signed_decimal<std::int64_t>(trim_ascii_space(piece));
    // A wrong count fails at the first piece: `0,0,8` splits into three and is refused before a
    // number is stored.
    if (!number || pieces.size() != 4) {
      return hmi_usage_error(
          fmt::format("`{}` is not a place. Write col,row,w,h, such as 0,0,8,4", text));
    }
    numbers.push_back(*number);
  }
  return screens::GridPlace{numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace velmor::cli
