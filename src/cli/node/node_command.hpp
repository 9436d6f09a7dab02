// `velmor node`: the command line of the node builder. Reads the form of the words after `node`
// and hands it to the form's handler (node_forms.hpp).
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> node_command(std::vector<std::string> words);

}  // namespace velmor::cli
