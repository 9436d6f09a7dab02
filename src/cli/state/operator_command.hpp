// `velmor operator`: the settings the floor may change, listed and set in the state store.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

// An operator's value text read as the TOML value of "x = {text}"; text that does not parse so
// is taken as a string.
toml::Value operator_value(const std::string& text);

Result<int> operator_command(std::vector<std::string> words);

}  // namespace velmor::cli
