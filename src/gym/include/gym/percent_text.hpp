// A share as people read it in the Gym's reports and progress lines.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace velmor::gym {

// 100 times a JSON number with exactly one decimal and a percent sign (0.9234 gives "92.3%"),
// rounded to the nearest with an exact tie to the even digit; "-" for any other value (null
// for a missing one, a text, ...).
std::string percent_text(const nlohmann::json& value);

// The same for a number: 100 times `fraction`, one decimal, then "%".
std::string percent_of(double fraction);

}  // namespace velmor::gym
