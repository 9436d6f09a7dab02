// The `exposure` setting of the hdr_merge node: one ratio per input picture, longest exposure
// first.
#pragma once

#include <vector>

#include "base/result.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"

namespace velmor::nodes::hdr_merge {

// An array of numbers as doubles in order, an integer converted; any other value, a lone number
// included, is refused as "a sequence", and the first element of another kind ends the read with
// its own refusal. Neither the count nor the values are checked.
Result<std::vector<double>> number_list(const toml::Value& value, toml::Source source);

}  // namespace velmor::nodes::hdr_merge
