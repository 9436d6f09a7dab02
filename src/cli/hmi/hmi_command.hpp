// `velmor hmi`: the operator screens' door on the command line. Routes the words after `hmi` to a
// verb by the verb word and the number of words.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The arguments in order with every argument exactly `--json` left out.
std::vector<std::string> hmi_args_without_json(const std::vector<std::string>& args);

Result<int> hmi_command(std::vector<std::string> args);

}  // namespace velmor::cli
