// The reading rule of a setting as a check alone, for the view reader, which then moves the value
// it has checked out of the parsed file instead of copying it.
#pragma once

#include "base/result.hpp"
#include "screens/element_kinds.hpp"
#include "toml/value.hpp"

namespace velmor::screens {

// Whether the value may be stored under the declaration; the refusal of `read_setting` if not.
Status check_setting(const SettingDecl& decl, const toml::Value& value);

}  // namespace velmor::screens
