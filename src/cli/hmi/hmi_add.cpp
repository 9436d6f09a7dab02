// `velmor hmi add`: one new element appended to a screen, placed where told or on the first free
// place of its kind's size, with a verdict light's words and diagnosis filled in.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "cli/hmi/element_settings.hpp"
#include "cli/hmi/hmi_files.hpp"
#include "cli/hmi/hmi_verbs.hpp"
#include "cli/shell/text_helpers.hpp"
#include "edit/edit_table.hpp"
#include "screens/member_reference.hpp"
#include "screens/screen_checks.hpp"
#include "screens/screen_values.hpp"
#include "screens/view_reader.hpp"
#include "value/value_type.hpp"

namespace velmor::cli {

namespace {

struct SettingPair {
  std::string key;
  std::string value;
};

struct AddOptions {
  std::optional<screens::GridPlace> at;
  std::optional<std::string> bind;
  std::vector<SettingPair> settings;
};

Result<SettingPair> read_setting_pair(std::string_view text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    return hmi_usage_error(fmt::format("--set needs key=value, not `{}`", text));
  }
  return SettingPair{std::string(trim_ascii_space(text.substr(0, equals))),
                     std::string(trim_ascii_space(text.substr(equals + 1)))};
}

// The words after the kind, left to right; the word after an option is its value, whatever it
// looks like.
Result<AddOptions> read_options(std::span<const std::string> words) {
  AddOptions options;
  for (std::size_t i = 0; i < words.size(); i += 2) {
    const std::string& option = words[i];
    std::string_view wanted;
    if (option == "--at") {
      wanted = "col,row,w,h";
    } else if (option == "--bind") {
      wanted = "a member reference";
    } else if (option == "--set") {
      wanted = "key=value";
    } else {
      return hmi_usage_error(fmt::format("unknown option '{}'", option));
    }
    if (i + 1 == words.size()) return hmi_usage_error(fmt::format("{} needs {}", option, wanted));
    const std::string& value = words[i + 1];
    if (option == "--at") {
      VELMOR_TRY_ASSIGN(options.at, parse_place(value));
    } else if (option == "--bind") {
      options.bind = value;
    } else {
      VELMOR_TRY_ASSIGN(SettingPair pair, read_setting_pair(value));
      options.settings.push_back(std::move(pair));
    }
  }
  return options;
}

bool is_list_of_texts(const screens::MemberResolution& resolved) {
  return resolved.ok &&
         value_type_eq(resolved.type, ValueType::array(ValueType::of(ValueTypeKind::String)));
}

// A bound light's diagnosis: the bound node's `failed` list under a fail and its `absent` list
// under a none, each only when the node gives it as a list of texts. None when it gives neither.
Result<std::optional<toml::Item>> light_diagnosis(const InspectionDir& inspection,
                                                  std::string_view bind) {
  const std::string node(bind.substr(0, bind.find('.')));
  VELMOR_TRY_ASSIGN(const Pipeline pipeline, open_hmi_pipeline(inspection.pipeline));
  toml::Item table = toml::Item::inline_table();
  for (const auto& [entry, member] : {std::pair{"fail", "failed"}, std::pair{"none", "absent"}}) {
    const std::string reference = fmt::format("{}.{}", node, member);
    if (is_list_of_texts(screens::resolve_member(reference, pipeline))) {
      table.set(entry, toml::Item::string(reference));
    }
  }
  if (table.entries.empty()) return std::optional<toml::Item>();
  return std::optional<toml::Item>(std::move(table));
}

// The place of the new element: the one given, when it lies on the grid, else the first free
// place of the kind's size among the screen's elements.
Result<screens::GridPlace> new_element_place(const ViewDocument& view,
                                             const screens::ElementKind& kind,
                                             const std::optional<screens::GridPlace>& at) {
  const std::int64_t rows = view_rows(view.document);
  if (at) {
    VELMOR_CHECK(screens::place_fits(*at, rows));
    return *at;
  }
  // The places already taken, as the screen reader gives them.
  VELMOR_TRY_ASSIGN(const screens::View screen, read_view_checked(view.inspection, view.name));
  std::vector<screens::GridPlace> taken;
  taken.reserve(screen.elements.size());
  for (const screens::ViewElement& element : screen.elements) taken.push_back(element.at);
  return screens::first_free_place(taken, kind.w, kind.h, rows);
}

}  // namespace

Result<int> hmi_add(const HmiWords& words) {
  const std::string& id = words[2];
  VELMOR_CHECK(check_element_id(id));
  const screens::ElementKind* kind = screens::kind_by_id(words[3]);
  if (kind == nullptr) {
    return hmi_usage_error(fmt::format("`{}` is not a kind of element. It is one of: {}", words[3],
                                       screens::kinds_list()));
  }
  VELMOR_TRY_ASSIGN(const AddOptions options,
                    read_options(std::span<const std::string>(words).subspan(4)));
  if (options.bind && kind->binds == screens::Binds::nothing) {
    return hmi_usage_error(
        fmt::format("a {} binds nothing, so it takes no --bind", std::string_view(kind->kind)));
  }
  for (const SettingPair& pair : options.settings) VELMOR_CHECK(check_setting_key(*kind, pair.key));

  VELMOR_TRY_ASSIGN(ViewDocument view, open_view_document(words[0], words[1]));
  if (find_element(view, id).ok()) {
    return Error(fmt::format(
        "view `{}` already has an element `{}`. Pick another id, or change that one with `hmi set`",
        view.name, id));
  }
  VELMOR_TRY_ASSIGN(const screens::GridPlace place, new_element_place(view, *kind, options.at));

  const bool light = kind->kind == "verdict_light";
  std::optional<toml::Item> diagnosis;
  if (light && options.bind) {
    VELMOR_TRY_ASSIGN(diagnosis, light_diagnosis(view.inspection, *options.bind));
  }

  element_tables(view.document);
  const std::size_t section = view.document.append_array_entry({"element"});
  edit::TableRef table = edit::TableRef::section(view.document, section);
  table.set_value("id", toml::Item::string(id));
  table.set_value("kind", toml::Item::string(std::string(kind->kind)));
  table.set_value("at", screens::place_table(place));
  if (options.bind) table.set_value("bind", toml::Item::string(*options.bind));
  if (light) {
    const screens::SettingDecl* states = screens::find_setting(*kind, "states");
    if (states != nullptr)
      table.set_value("states", screens::value_from_text(states->default_text));
    if (diagnosis) table.set_value("diagnosis", std::move(*diagnosis));
  }
  for (const SettingPair& pair : options.settings) {
    VELMOR_CHECK(
        put_setting(view.document, section, pair.key, screens::value_from_text(pair.value)));
  }

  VELMOR_CHECK(write_view_document(view, id));
  print_stdout(
      fmt::format("{}\t{}\t{},{},{},{}\n", id, kind->kind, place.col, place.row, place.w, place.h));
  return 0;
}

}  // namespace velmor::cli
