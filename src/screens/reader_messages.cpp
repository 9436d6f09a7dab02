/*
 * Checks that a TOML value has the type a view file needs at one spot and unwraps it, or gives an
 * error whose sentence names the key. Functions that take a pointer treat null like a wrong type,
 * so the result of a lookup can be passed straight in. The tables and string views handed back
 * point into the value found, so the parsed document must outlive them.
 */
#include "screens/reader_messages.hpp"

#include "base/text.hpp"
#include "fmt/format.h"
#include "screens/element_kinds.hpp"
#include "toml/inline_text.hpp"

namespace velmor::screens {

namespace {

constexpr std::string_view kViewFileEnding = ".view.toml";

// The null test has to come first, as the type is read through the pointer.
bool holds_string(const toml::Value* found) {
  return found != nullptr && found->is_string();
}

}  // namespace

Result<const toml::Table*> table_value(const toml::Value* found, std::string_view name) {
  if (found == nullptr || !found->is_table())
    return Error(fmt::format("`{}` must be a table", name));
  return &found->as_table();
}

Result<const toml::Table*> action_table_value(const toml::Value* found, std::string_view name) {
  if (found == nullptr || !found->is_table()) {
    // Doubled braces print as single ones, so the message shows an inline table the user can copy.
    return Error(fmt::format(
        "`{}` must be a table: `{{ kind = \"reset\", target = \"rejects.name\" }}`", name));
  }
  return &found->as_table();
}

Result<const ElementKind*> element_kind_value(const toml::Value* found) {
  if (!holds_string(found)) return Error("it has no `kind`. It is one of: " + kinds_list());
  const std::string& text = found->as_string();
  const ElementKind* kind = kind_by_id(text);
  // A missing kind and an unknown one get different sentences, and only the second can quote what
  // was written.
  if (kind == nullptr) {
    return Error(
        fmt::format("`{}` is not a kind of element. It is one of: {}", text, kinds_list()));
  }
  return kind;
}

Result<std::string_view> string_value(const toml::Value* found, std::string_view name) {
  if (!holds_string(found)) return Error(fmt::format("`{}` must be a string", name));
  return std::string_view(found->as_string());
}

Result<std::string_view> entry_string_value(const toml::Value* found, std::string_view table,
                                            std::string_view key) {
  // Names the table and the key together, for example `states.warn`.
  if (!holds_string(found)) return Error(fmt::format("`{}.{}` must be a string", table, key));
  return std::string_view(found->as_string());
}

Result<std::string_view> action_kind_value(const toml::Value* found, std::string_view name) {
  if (!holds_string(found)) {
    return Error(fmt::format("`{}` has no `kind`. It is one of: {}", name, kActionKindsList));
  }
  return std::string_view(found->as_string());
}

Result<std::string_view> action_target_value(const toml::Value* found, std::string_view name) {
  if (!holds_string(found)) return Error(fmt::format("`{}.target` must be a string", name));
  return std::string_view(found->as_string());
}

Result<std::string_view> annotation_value(const toml::Value* found, std::string_view name) {
  if (!holds_string(found)) {
    // `{0}` places the name twice, once as the key at fault and once in the example line.
    return Error(
        fmt::format("`{0}` must be the id of an Annotations node, such as `{0} = \"view\"`", name));
  }
  return std::string_view(found->as_string());
}

Result<bool> bool_value(const toml::Value* found, std::string_view name) {
  if (found == nullptr || !found->is_boolean()) {
    return Error(fmt::format("`{}` must be true or false", name));
  }
  return found->as_boolean();
}

Result<std::int64_t> whole_number_value(const toml::Value& found, std::string_view shown) {
  if (!found.is_integer()) {
    // Takes a reference, so the caller must already have dealt with an absent key. `shown` is
    // printed without backquotes of its own, while the value is quoted as TOML.
    return Error(
        fmt::format("{} is `{}`, and it must be a whole number", shown, toml_inline_text(found)));
  }
  return found.as_integer();
}

Error no_element_error(std::string_view id, std::string_view view,
                       const std::vector<std::string>& ids) {
  const std::string has = ids.empty() ? std::string("nothing yet") : join_texts(ids, ", ");
  return Error(fmt::format("there is no element `{}` in view `{}`. It has: {}", id, view, has));
}

std::vector<std::string> view_names_from_files(const std::vector<std::string>& files) {
  std::vector<std::string> names;
  for (const std::string& file : files) {
    // `line.view.toml` gives `line`; files with another ending are skipped, and the order of the
    // list is kept.
    if (file.ends_with(kViewFileEnding)) {
      names.push_back(file.substr(0, file.size() - kViewFileEnding.size()));
    }
  }
  return names;
}

}  // namespace velmor::screens
