/*
 * Turns the text of a view file into a `View`, stopping at the first fault with an error that
 * names the key or element at issue. The text is parsed once into a TOML tree; the top-level keys
 * and the version are checked, then the `[view]` table and the `[[element]]` list fill the same
 * `View`. Each element is read against its kind, which decides the keys it may have and how its
 * settings are checked. Settings are moved out of the tree rather than copied, so the tree is used
 * up by the read.
 */
#include "screens/view_reader.hpp"

#include <array>
#include <optional>

#include "base/text.hpp"
#include "fmt/format.h"
#include "screens/element_kinds.hpp"
#include "screens/element_lines.hpp"
#include "screens/key_lists.hpp"
#include "screens/reader_messages.hpp"
#include "screens/setting_reader.hpp"
#include "toml/document.hpp"
#include "toml/inline_text.hpp"
#include "toml/parse.hpp"

namespace velmor::screens {

namespace {

constexpr std::int64_t kViewVersion = 1;
constexpr std::array<std::string_view, 3> kTopKeys{"view_version", "view", "element"};
constexpr std::array<std::string_view, 4> kViewKeys{"title", "columns", "rows", "theme"};
constexpr std::array<std::string_view, 2> kThemes{"dark", "light"};
// The order matters: `read_place` reads the numbers by index and then assigns them to col, row, w
// and h by position. The shown names below must keep the same order, or a refusal would name the
// wrong key.
constexpr std::array<std::string_view, 4> kPlaceKeys{"col", "row", "w", "h"};
// The same keys as the whole-number refusal names them.
constexpr std::array<std::string_view, 4> kShownPlaceKeys{"`at.col`", "`at.row`", "`at.w`",
                                                          "`at.h`"};

Status check_version(const toml::Table& top) {
  const toml::Value* version = top.find("view_version");
  if (version == nullptr) {
    return Error(
        fmt::format("`view_version = {}` is missing from the top of the file", kViewVersion));
  }
  // The type test comes first, so `as_integer` runs only on an integer. A string "1" is refused
  // just as the integer 2 is.
  if (!version->is_integer() || version->as_integer() != kViewVersion) {
    return Error(fmt::format("`view_version` is {}, and this engine reads version {}",
                             toml_inline_text(*version), kViewVersion));
  }
  return ok();
}

// A missing `[view]` table is no fault, and neither is a missing key in it: `view` then keeps what
// it held before the call. Unknown keys are refused before any value is read.
Status read_view_table(const toml::Table& top, View& view) {
  const toml::Value* found = top.find("view");
  if (found == nullptr) return ok();
  if (!found->is_table()) return Error("`view` must be a table: `[view]`");
  const toml::Table& table = found->as_table();
  if (std::optional<std::string> key = first_undeclared(table, kViewKeys)) {
    return Error(fmt::format("`view.{}` is not a setting of a view. It has: {}", *key,
                             join_texts(kViewKeys, ", ")));
  }
  if (const toml::Value* title = table.find("title")) {
    VELMOR_TRY_ASSIGN(const std::string_view text, string_value(title, "view.title"));
    view.title = text;
  }
  if (const toml::Value* columns = table.find("columns")) {
    // Only the type is checked here; no range is applied to the columns or rows in this function.
    VELMOR_TRY_ASSIGN(view.columns, whole_number_value(*columns, "`view.columns`"));
  }
  if (const toml::Value* rows = table.find("rows")) {
    VELMOR_TRY_ASSIGN(view.rows, whole_number_value(*rows, "`view.rows`"));
  }
  if (const toml::Value* theme = table.find("theme")) {
    VELMOR_TRY_ASSIGN(const std::string_view text, string_value(theme, "view.theme"));
    if (!is_listed(kThemes, text)) {
      return Error(
          fmt::format("`view.theme` is `{}`. It is one of: {}", text, join_texts(kThemes, ", ")));
    }
    view.theme = text;
  }
  return ok();
}

// Unlike the settings of `[view]`, all four numbers are required. The first one missing in the
// order col, row, w, h is the one reported, so `{ col = 0, w = 6 }` is refused for `row`.
Result<GridPlace> read_place(const toml::Table& element) {
  const toml::Value* found = element.find("at");
  if (found == nullptr) {
    return Error("it has no `at`. Give it a place: `at = { col = 0, row = 0, w = 6, h = 2 }`");
  }
  if (!found->is_table()) {
    return Error("`at` must be a table: `at = { col = 0, row = 0, w = 6, h = 2 }`");
  }
  const toml::Table& at = found->as_table();
  if (std::optional<std::string> key = first_undeclared(at, kPlaceKeys)) {
    return Error(
        fmt::format("`at.{}` is not part of a place. A place is {{ col, row, w, h }}", *key));
  }
  std::array<std::int64_t, 4> numbers{};
  for (std::size_t i = 0; i < kPlaceKeys.size(); ++i) {
    const toml::Value* number = at.find(kPlaceKeys[i]);
    if (number == nullptr) {
      return Error(fmt::format("`at` has no `{}`. A place is {{ col, row, w, h }}", kPlaceKeys[i]));
    }
    VELMOR_TRY_ASSIGN(numbers[i], whole_number_value(*number, kShownPlaceKeys[i]));
  }
  return GridPlace{.col = numbers[0], .row = numbers[1], .w = numbers[2], .h = numbers[3]};
}

// The keys an element of the kind may have, in order: id, kind, at, bind when the kind binds
// something, then its settings.
std::vector<std::string_view> element_keys(const ElementKind& kind) {
  // `id` and `kind` must stay the first two entries, because `undeclared_element_key` cuts them
  // off by position when it lists what a kind has.
  std::vector<std::string_view> keys{"id", "kind", "at"};
  // For a kind that binds nothing, `bind` is left out and so is refused as an undeclared key,
  // before `read_element` gets to reading it.
  if (kind.binds != Binds::nothing) keys.emplace_back("bind");
  for (const SettingDecl& decl : kind.settings) keys.push_back(decl.key);
  return keys;
}

Error undeclared_element_key(const ElementKind& kind, std::string_view key,
                             std::span<const std::string_view> allowed) {
  // Reached only when the image kind does not declare `overlays` itself; the message then explains
  // the replacement instead of listing keys.
  if (key == "overlays" && kind.kind == "image") {
    return Error(
        "`overlays` is gone: what a picture draws is chosen in the pipeline now. Add an "
        "Annotations node (`type = \"annotate\"`) whose `show` lists the nodes to draw and the "
        "answers to write, and name it here: `annotation = \"<its id>\"`");
  }
  // The list starts at `at`: `id` and `kind` are there in every element.
  return Error(fmt::format("`{}` is not a setting of a {}. It has: {}", key, kind.kind,
                           join_texts(allowed.subspan(2), ", ")));
}

// Reads one element table; the settings it stores are moved out of the table once checked.
Result<ViewElement> read_element(toml::Table& table, const ElementLines& lines) {
  // The steps depend on each other: the kind must be known before the allowed keys can be built,
  // and unknown keys are refused before any setting is moved. The id is copied, not moved, since
  // the caller reads it from the table again to name the element in an error.
  ViewElement element;
  const toml::Value* id = table.find("id");
  if (id == nullptr || !id->is_string()) {
    return Error("it has no `id`. Every element needs one: it is how a gesture names it");
  }
  element.id = id->as_string();
  VELMOR_TRY_ASSIGN(element.kind, element_kind_value(table.find("kind")));
  const ElementKind& kind = *element.kind;
  VELMOR_TRY_ASSIGN(element.at, read_place(table));

  const std::vector<std::string_view> allowed = element_keys(kind);
  if (std::optional<std::string> key = first_undeclared(table, allowed)) {
    return undeclared_element_key(kind, *key, allowed);
  }
  if (const toml::Value* bind = table.find("bind")) {
    if (!bind->is_string()) {
      return Error("`bind` must be a string: a member reference such as `result.verdict`");
    }
    element.bind = bind->as_string();
  }
  // The loop follows the kind's declarations, not the table, so with two bad settings the one
  // declared first is reported. An absent setting is skipped and gets no entry in `settings`.
  for (const SettingDecl& decl : kind.settings) {
    toml::Value* value = table.find(decl.key);
    if (value == nullptr) continue;
    // The check has to come before the move, as it reads the value in place. After the move the
    // table still has the key, but its value must not be read again.
    VELMOR_CHECK(check_setting(decl, *value));
    element.settings.emplace(std::string(decl.key), std::move(*value));
  }
  element.line = lines.line_of(element.id);
  return element;
}

// The element's context: its id when the table has a string one, else its position from 1.
std::string element_context(const toml::Table& table, std::size_t position) {
  // This runs after a failed read, when the `id` may be the very thing that is missing or not a
  // string; the position then stands in for it.
  if (std::optional<std::string> id = table.find_text("id"))
    return fmt::format("element `{}`", *id);
  return fmt::format("element {}", position);
}

Status read_elements(toml::Table& top, std::string_view text, View& view) {
  toml::Value* found = top.find("element");
  if (found == nullptr) return ok();
  if (!found->is_array()) return Error("`element` must be a list of tables: `[[element]]`");
  toml::Array& items = found->as_array();
  // Built once from the whole text and shared by all elements, instead of scanning the text again
  // for each one.
  const ElementLines lines(text);
  view.elements.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].is_table()) return Error(fmt::format("element {} is not a table", i + 1));
    toml::Table& table = items[i].as_table();
    Result<ViewElement> element = read_element(table, lines);
    // The index counts from 0 and the message from 1, so a first element without an id is reported
    // as "element 1".
    if (!element.ok()) return std::move(element).error().context(element_context(table, i + 1));
    view.elements.push_back(std::move(element).value());
  }
  return ok();
}

}  // namespace

Result<View> read_view(std::string_view name, std::string_view path, std::string_view text) {
  // Beyond the TOML library's bound the text is refused whole, before any of it is looked at.
  if (text.size() > toml::kMaxDocumentBytes) {
    return Error(fmt::format("the file is {} bytes long; a view is read up to {} bytes",
                             text.size(), toml::kMaxDocumentBytes))
        .context("not a TOML document");
  }
  Result<toml::Value> parsed = toml::parse_value(text);
  if (!parsed.ok()) {
    return toml::to_error(text, parsed.error(), ErrorKind::TomlDocument)
        .context("not a TOML document");
  }
  // A mutable reference into `parsed`, because `read_elements` moves settings out through it.
  toml::Table& top = parsed->as_table();
  // Unknown top-level keys are refused before the version is looked at, so a file that has both
  // faults is reported for the key.
  if (std::optional<std::string> key = first_undeclared(top, kTopKeys)) {
    return Error(
        fmt::format("`{}` is not part of a view. A view has `view_version`, a `[view]` table and "
                    "`[[element]]` tables",
                    *key));
  }
  VELMOR_CHECK(check_version(top));
  View view;
  view.name = name;
  view.path = path;
  VELMOR_CHECK(read_view_table(top, view));
  VELMOR_CHECK(read_elements(top, text, view));
  return view;
}

// Scans the text anew on each call and does not go through `read_view`, so none of the checks made
// there apply to the text given here.
std::size_t element_line(std::string_view text, std::string_view id) {
  return ElementLines(text).line_of(id);
}

}  // namespace velmor::screens
