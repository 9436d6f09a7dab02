// The reading rule of each setting type of the kinds table: the value found under a setting's key
// is checked for its TOML type and, where the type says so, its content. Bounds of whole numbers
// are published, not enforced here.
#include "screens/setting_reader.hpp"

#include <array>
#include <optional>
#include <string>

#include "base/text.hpp"
#include "fmt/format.h"
#include "screens/element_kinds.hpp"
#include "screens/key_lists.hpp"
#include "screens/reader_messages.hpp"

namespace velmor::screens {

namespace {

constexpr std::array<std::string_view, 4> kStatesEntries{"pass", "warn", "fail", "none"};
constexpr std::array<std::string_view, 2> kDiagnosisEntries{"fail", "none"};
constexpr std::array<std::string_view, 3> kActionKinds{"acknowledge", "reset", "variant"};
constexpr std::array<std::string_view, 2> kActionKeys{"kind", "target"};

Status check_choice(const SettingDecl& decl, const toml::Value& value) {
  VELMOR_TRY_ASSIGN(const std::string_view text, string_value(&value, decl.key));
  if (is_listed(decl.options, text)) return ok();
  return Error(fmt::format("`{}` is `{}`. It is one of: {}", decl.key, text,
                           join_texts(decl.options, ", ")));
}

// A table from the given entries to strings: unknown entries first (in byte order), then each
// entry's type (in byte order).
Status check_entry_table(const SettingDecl& decl, const toml::Value& value,
                         std::span<const std::string_view> entries) {
  VELMOR_TRY_ASSIGN(const toml::Table* table, table_value(&value, decl.key));
  if (const std::optional<std::string> key = first_undeclared(*table, entries)) {
    return Error(
        fmt::format("`{}.{}` is not one of: {}", decl.key, *key, join_texts(entries, ", ")));
  }
  for (const std::size_t i : table->sorted()) {
    VELMOR_CHECK(entry_string_value(&table->value(i), decl.key, table->key(i)));
  }
  return ok();
}

Status check_action(const SettingDecl& decl, const toml::Value& value) {
  VELMOR_TRY_ASSIGN(const toml::Table* table, action_table_value(&value, decl.key));
  if (const std::optional<std::string> key = first_undeclared(*table, kActionKeys)) {
    return Error(fmt::format("`{}.{}` is not part of an action. An action is {{ kind, target }}",
                             decl.key, *key));
  }
  VELMOR_TRY_ASSIGN(const std::string_view kind, action_kind_value(table->find("kind"), decl.key));
  if (!is_listed(kActionKinds, kind)) {
    return Error(
        fmt::format("`{}.kind` is `{}`. It is one of: {}", decl.key, kind, kActionKindsList));
  }
  if (const toml::Value* target = table->find("target")) {
    VELMOR_CHECK(action_target_value(target, decl.key));
  }
  return ok();
}

}  // namespace

Status check_setting(const SettingDecl& decl, const toml::Value& value) {
  switch (decl.type) {
    case SettingType::text:
      VELMOR_CHECK(string_value(&value, decl.key));
      return ok();
    case SettingType::int_:
      // The name in backticks is made only for the refusal.
      if (value.is_integer()) return ok();
      return whole_number_value(value, fmt::format("`{}`", decl.key)).error();
    case SettingType::bool_:
      VELMOR_CHECK(bool_value(&value, decl.key));
      return ok();
    case SettingType::choice:
      return check_choice(decl, value);
    case SettingType::states:
      return check_entry_table(decl, value, kStatesEntries);
    case SettingType::diagnosis:
      return check_entry_table(decl, value, kDiagnosisEntries);
    case SettingType::annotation:
      VELMOR_CHECK(annotation_value(&value, decl.key));
      return ok();
    case SettingType::action:
      return check_action(decl, value);
  }
  return ok();
}

Result<toml::Value> read_setting(const SettingDecl& decl, const toml::Value& value) {
  VELMOR_CHECK(check_setting(decl, value));
  return value;
}

std::span<const std::string_view> action_kinds() {
  return kActionKinds;
}

}  // namespace velmor::screens
