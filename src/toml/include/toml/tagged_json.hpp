// A TOML value as tagged JSON, the form the TOML conformance suite compares: every scalar an
// object {"type": ..., "value": ...} holding its text, arrays and tables as JSON arrays and
// objects.
#pragma once

#include <nlohmann/json.hpp>

#include "toml/value.hpp"

namespace velmor::toml {

// Date-times in the suite's spelling: `T` between date and time, upper-case `Z`.
nlohmann::json tagged_json(const Value& value);

}  // namespace velmor::toml
