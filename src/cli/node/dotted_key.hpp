// Setting one entry of a settings table at a dotted key such as `select.low`.
#pragma once

#include <string_view>

#include "toml/value.hpp"

namespace velmor::cli {

// Places `value` under the dotted `key` in `table`: the key is split at every "." (empty parts
// kept), a missing table is made for every part but the last, and the last part's entry is
// replaced. When the way passes something that is not a table, nothing is set. Never fails.
void set_dotted_key(toml::Value& table, std::string_view key, toml::Value value);

}  // namespace velmor::cli
