/*
 * Turns the compiled table of element kinds into JSON objects. kind_json builds one kind's object
 * and calls setting_json for each of its settings, which in turn asks setting_default_json for the
 * default. Nothing here fails outward: a default that does not parse is left out, and a text that
 * does not apply is given as null.
 */
#include "cli/hmi/kind_json.hpp"

#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "manifest/param_decl.hpp"
#include "screens/screen_values.hpp"

namespace velmor::cli {

namespace {

// Starting from an explicit array makes an empty list come out as [], where a default-constructed
// value would come out as null.
nlohmann::json words_json(std::span<const std::string_view> words) {
  nlohmann::json list = nlohmann::json::array();
  for (std::string_view word : words) list.push_back(std::string(word));
  return list;
}

// Whether the text applies is the caller's decision, not a test for emptiness: an empty text that
// is present stays "".
nlohmann::json text_or_null(std::string_view text, bool present) {
  return present ? nlohmann::json(std::string(text)) : nlohmann::json(nullptr);
}

}  // namespace

std::optional<nlohmann::json> setting_default_json(const screens::SettingDecl& setting) {
  if (setting.default_text.empty()) return std::nullopt;
  Result<toml::Value> value = screens::parse_setting_value(setting.default_text);
  if (!value.ok()) return std::nullopt;
  return toml_to_json(*value);
}

nlohmann::json setting_json(const screens::SettingDecl& setting) {
  nlohmann::json object = {{"about", std::string(setting.about)},
                           {"key", std::string(setting.key)},
                           {"kind", std::string(screens::setting_type_word(setting.type))}};
  if (setting.type == screens::SettingType::int_) {
    object["min"] = setting.min;
    object["max"] = setting.max;
  }
  if (setting.type == screens::SettingType::choice) object["options"] = words_json(setting.options);
  if (setting.type == screens::SettingType::action)
    object["options"] = words_json(screens::action_kinds());
  // The key is added only when there is a value, so a reader tells "no default" by the missing
  // key.
  if (std::optional<nlohmann::json> value = setting_default_json(setting)) {
    object["default"] = std::move(*value);
  }
  return object;
}

nlohmann::json kind_json(const screens::ElementKind& kind) {
  nlohmann::json settings = nlohmann::json::array();
  for (const screens::SettingDecl& setting : kind.settings)
    settings.push_back(setting_json(setting));
  // `grant` and `renders` are both present in each object, but at most one holds text, because
  // `binds` has a single value: a kind that binds a port has `renders` filled and `grant` null.
  return {{"about", std::string(kind.about)},
          {"binds", std::string(screens::binds_word(kind.binds))},
          {"grant", text_or_null(kind.grant, kind.binds == screens::Binds::grant)},
          {"group", std::string(screens::kind_group_word(kind.group))},
          {"kind", std::string(kind.kind)},
          {"label", std::string(kind.label)},
          {"renders", text_or_null(kind.renders, kind.binds == screens::Binds::port)},
          {"settings", std::move(settings)},
          {"size", {{"h", kind.h}, {"w", kind.w}}}};
}

}  // namespace velmor::cli
