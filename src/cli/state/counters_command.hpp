// The floor's side of the state store: the `counters` command (show and reset the counters runs
// keep) and the `operator` command (list the settings granted to the floor, adjust one within its
// grant, put one back, reset a granted count).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

Result<int> counters_command(std::vector<std::string> words);
Result<int> operator_command(std::vector<std::string> words);

// An operator's value text read as the TOML value of "x = {text}"; text that does not parse so
// is taken as a string.
toml::Value operator_value(const std::string& text);

}  // namespace velmor::cli
