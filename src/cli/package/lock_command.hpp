// `velmor lock`: what an inspection uses, written to pipeline.lock.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> lock_command(std::vector<std::string> words);

}  // namespace velmor::cli
