// `velmor gym`: the one entry to the Gym from the command line. Takes every `--json` out of the
// words, finds the form by its word and the number of words, and hands it to the form's handler
// (gym_forms.hpp).
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> gym_command(std::vector<std::string> args);

// The words without every one that is exactly `--json`, the others in their order.
std::vector<std::string> gym_args_without_json(const std::vector<std::string>& args);

}  // namespace velmor::cli
