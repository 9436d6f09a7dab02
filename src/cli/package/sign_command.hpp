// `velmor sign [pipeline] [--json]`: puts this desk's signature over what the inspection's
// pipeline.lock pins, in pipeline.sig beside it, once the lock still matches the inspection.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> sign_command(std::vector<std::string> words);

}  // namespace velmor::cli
