// `velmor counters`: the counters runs keep in the state store, shown and reset.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

Result<int> counters_command(std::vector<std::string> words);

}  // namespace velmor::cli
