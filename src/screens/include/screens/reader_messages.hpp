// The small message builders the view reader and the screen commands share, so each sentence is
// written once. Each reader builder takes the value found under a key (null when there was none)
// and the name to show, and gives the value when it is there and of the right kind, else the
// refusal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/result.hpp"
#include "toml/value.hpp"

namespace velmor::screens {

struct ElementKind;

// "`{}` must be a table"
Result<const toml::Table*> table_value(const toml::Value* found, std::string_view name);
// "`{}` must be a table: `{ kind = "reset", target = "rejects.name" }`"
Result<const toml::Table*> action_table_value(const toml::Value* found, std::string_view name);
// "it has no `kind`. It is one of: {}" when there is no string, "`{}` is not a kind of element.
// It is one of: {}" when the string names no kind; the kinds in table order.
Result<const ElementKind*> element_kind_value(const toml::Value* found);
// "`{}` must be a string"
Result<std::string_view> string_value(const toml::Value* found, std::string_view name);
// "`{}.{}` must be a string", the table's name and the entry's key.
Result<std::string_view> entry_string_value(const toml::Value* found, std::string_view table,
                                            std::string_view key);
// "`{}` has no `kind`. It is one of: acknowledge, reset, variant"
Result<std::string_view> action_kind_value(const toml::Value* found, std::string_view name);
// "`{}.target` must be a string"
Result<std::string_view> action_target_value(const toml::Value* found, std::string_view name);
// "`{}` must be the id of an Annotations node, such as `{0} = "view"`"
Result<std::string_view> annotation_value(const toml::Value* found, std::string_view name);
// "`{}` must be true or false"
Result<bool> bool_value(const toml::Value* found, std::string_view name);
// "{} is `{}`, and it must be a whole number": `shown` is the name with its backticks, such as
// "`view.rows`", the value is written as TOML writes it.
Result<std::int64_t> whole_number_value(const toml::Value& found, std::string_view shown);

// The kinds of a button's action, joined with ", ".
inline constexpr std::string_view kActionKindsList = "acknowledge, reset, variant";

// "there is no element `{}` in view `{}`. It has: {}" with the ids joined by ", ", or "nothing
// yet" when the view has none.
Error no_element_error(std::string_view id, std::string_view view,
                       const std::vector<std::string>& ids);

// The names among `files` that end in `.view.toml` (exactly), with that ending cut off, in the
// order given.
std::vector<std::string> view_names_from_files(const std::vector<std::string>& files);

}  // namespace velmor::screens
