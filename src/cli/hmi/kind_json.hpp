// The JSON forms of the element kinds table, as `hmi kinds --json` publishes it, and a setting's
// default as a value.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "screens/element_kinds.hpp"

namespace velmor::cli {

// The setting's declared default read as a TOML value and given as JSON; none when it declares
// none or the text does not read.
std::optional<nlohmann::json> setting_default_json(const screens::SettingDecl& setting);

// `key`, `about`, `kind`, with `min`/`max` for an int, `options` for a choice or an action, and
// `default` when it has one.
nlohmann::json setting_json(const screens::SettingDecl& setting);

// `kind`, `label`, `group`, `binds`, `renders`, `grant`, `size`, `settings`, `about`.
nlohmann::json kind_json(const screens::ElementKind& kind);

}  // namespace velmor::cli
