// The fixed table of the twelve element kinds of an operator screen: what each shows or writes,
// how large it is first placed and which settings it has. Nothing adds to the table at run time;
// elements point at its rows.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "toml/value.hpp"
#include "value/value_type.hpp"

namespace velmor::screens {

enum class SettingType { text, int_, bool_, choice, states, diagnosis, annotation, action };
enum class KindGroup { read, static_, write };
enum class Binds { nothing, port, grant };

// The word a setting type, group or binding class is published with ("int", "static", "port").
std::string_view setting_type_word(SettingType type);
std::string_view kind_group_word(KindGroup group);
std::string_view binds_word(Binds binds);

struct SettingDecl {
  std::string_view key{};
  SettingType type = SettingType::text;
  std::int64_t min = 0;                         // int only
  std::int64_t max = 0;                         // int only
  std::span<const std::string_view> options{};  // choice only, in order
  std::string_view default_text{};              // the default as TOML text; empty: no default
  std::string_view about{};
};

struct ElementKind {
  std::string_view kind{};   // the id written as `kind` in a view file
  std::string_view label{};  // the name shown to people
  KindGroup group = KindGroup::read;
  Binds binds = Binds::nothing;
  std::string_view renders{};  // port kinds: what it can show, for messages ("a status")
  bool (*accepts)(const ValueType& type) = nullptr;  // port kinds: whether it can show a type
  std::string_view grant{};                          // grant kinds: "adjust" or "select"
  std::int64_t w = 0;                                // default size in cells
  std::int64_t h = 0;
  std::span<const SettingDecl> settings{};  // in order
  std::string_view about{};
};

// The twelve kinds in table order.
std::span<const ElementKind> element_kinds();
// The kind whose id equals `id` exactly, or null.
const ElementKind* kind_by_id(std::string_view id);
// The twelve ids in table order joined with ", ".
const std::string& kinds_list();
// The declaration of `key` among the kind's settings, or null.
const SettingDecl* find_setting(const ElementKind& kind, std::string_view key);
// The kinds of a button's action, in order: acknowledge, reset, variant.
std::span<const std::string_view> action_kinds();

// Validates the value found under a setting's key against its declaration; gives the value to
// store (the TOML value as read) or the refusal.
Result<toml::Value> read_setting(const SettingDecl& decl, const toml::Value& value);

}  // namespace velmor::screens
