// The conditions of a manifest's inputs, ports and one-of groups (`when`): expressions over a
// node's settings (`params`) and facts (`facts`), and nothing else.
#pragma once

#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "toml/value.hpp"
#include "value/value.hpp"

namespace velmor {

// Whether a condition can be evaluated at all: it parses, and every name it reads is `params` or
// `facts`. The failure is the parser's error, or the out-of-scope message.
Status condition_check(std::string_view text);

// A node's settings as the condition sees them: strings as texts, integers as integers, floats as
// plain numbers, booleans, date-times as their text, arrays as lists and tables as records.
Value settings_value(const toml::Value& settings);

// The condition's answer over the settings and facts: true or false for a boolean result, true
// for a run status of ok and false for absent or skipped; none when it does not parse, fails to
// evaluate, or gives any other value.
std::optional<bool> condition_eval(std::string_view text, const toml::Value& params,
                                   const Value& facts);

}  // namespace velmor
